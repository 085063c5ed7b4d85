// Reports every cookie that page script writes through document.cookie (to KMO_OnSetCookie) before the
// browser stores it. Runs in bridged main frames.
var ORV_originalCookieDescriptor = Object.getOwnPropertyDescriptor(Document.prototype, "cookie");
(function () {
  "use strict";
  if (typeof KMO_Log === "function") {
    KMO_Log("cookie hook: setting the document.cookie hook");
  }
  const original = ORV_originalCookieDescriptor;
  if (!original) {
    return;
  }
  Object.defineProperty(document, "cookie", {
    configurable: true,
    enumerable: true,
    get: function () {
      return original.get.call(document);
    },
    set: function (value) {
      // The text the browser would store (a template literal converts as the DOM does, a Symbol throws).
      const text = `${value}`;
      if (typeof KMO_OnSetCookie === "function") {
        KMO_OnSetCookie(text);
      }
      return original.set.call(document, text);
    },
  });
})();
