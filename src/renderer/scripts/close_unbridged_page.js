// Run in a main frame that is not bridged: such a page has no business in the overlay unless it brings its
// own VDIWebView class.
(function () {
  if (typeof window.VDIWebView !== "function") {
    window.close();
  }
})();
