// Runs in a main frame that is not bridged: such a page has no place in the overlay unless it brings its own
// VDIWebView class.
(function () {
  "use strict";
  if (typeof VDIWebView !== "function") {
    window.close();
  }
})();
