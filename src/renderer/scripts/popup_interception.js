// Decides for every attempt to open a new window (links, form submissions, window.open) whether it opens
// here or is handed to the browser process (KMO_RequestPopupOpen), which passes it on to the remote side.
// Runs in every bridged frame, before any page script.
(function () {
  "use strict";
  if (window.__KMOPopupInterceptHooked) {
    return;
  }
  window.__KMOPopupInterceptHooked = true;

  // Taken now, before page script runs: a page cannot swap them afterwards (a page's own "function Node(){}"
  // or "var SVGElement = 1" replaces the global).
  const PageURL = window.URL;
  const PageFormData = window.FormData;
  const PageURLSearchParams = window.URLSearchParams;
  const PageString = window.String;
  const PageSVGElement = window.SVGElement;
  const ELEMENT_NODE = Node.ELEMENT_NODE;
  const closest = Element.prototype.closest;
  const getAttribute = Element.prototype.getAttribute;
  const getAttributeNS = Element.prototype.getAttributeNS;
  const addEventListener = EventTarget.prototype.addEventListener;
  const propagationStopped = Object.getOwnPropertyDescriptor(Event.prototype, "cancelBubble").get;
  // The address a relative URL is resolved against, as the browser does: the document's base URL, which a
  // <base href> changes.
  const baseURI = Object.getOwnPropertyDescriptor(Node.prototype, "baseURI").get;
  // Named elements shadow document's own properties (an <img name="getElementsByName">).
  const getElementsByName = Document.prototype.getElementsByName;
  const formProto = HTMLFormElement.prototype;
  // A form's own properties can be shadowed by its fields (a field named "action" is form.action): the
  // prototype's getters read the form itself.
  function formGetter(name) {
    return Object.getOwnPropertyDescriptor(formProto, name).get;
  }
  const formAction = formGetter("action");
  const formTarget = formGetter("target");
  const formMethod = formGetter("method");

  function normalise(url) {
    if (url === undefined || url === null || url === "") {
      return "about:blank";
    }
    const text = PageString(url);
    try {
      return new PageURL(text, baseURI.call(document)).href;
    } catch (e) {
      return text;
    }
  }

  function isInterceptable(url) {
    const lower = url.toLowerCase();
    return lower.startsWith("http://") || lower.startsWith("https://");
  }

  function isChildFrame(candidate) {
    // Named access on window also finds elements and globals: only a window of one of our frames counts.
    if (!candidate || candidate.window !== candidate) {
      return false;
    }
    for (let i = 0; i < window.frames.length; i++) {
      if (window.frames[i] === candidate) {
        return true;
      }
    }
    return false;
  }

  function namesExistingFrame(name) {
    if (!name || name.startsWith("_")) {
      return false;
    }
    try {
      for (const element of getElementsByName.call(document, name)) {
        if (element.tagName === "IFRAME" || element.tagName === "FRAME") {
          return true;
        }
      }
      return isChildFrame(window.frames[name]);
    } catch (e) {
      return false;
    }
  }

  function isPopupTarget(target) {
    const name = target === undefined || target === null ? "" : PageString(target);
    const lower = name.toLowerCase();
    if (lower === "" || lower === "_blank") {
      return true;
    }
    if (lower === "_self" || lower === "_top" || lower === "_parent") {
      return false;
    }
    return !namesExistingFrame(name);
  }

  // Hands the URL to the browser process unless it is to open here; true when it was handed over.
  function route(url, source) {
    if (typeof KMO_ShouldOpenPopupLocally !== "function" || typeof KMO_RequestPopupOpen !== "function") {
      return false;
    }
    const target = normalise(url);
    if (!isInterceptable(target) || KMO_ShouldOpenPopupLocally(target) === true) {
      return false;
    }
    KMO_RequestPopupOpen(target, source || "");
    return true;
  }

  // Links.
  function linkOf(node) {
    const element = node && node.nodeType === ELEMENT_NODE ? node : node && node.parentElement;
    return element ? closest.call(element, "a, area") : null;
  }
  function linkTarget(link) {
    // An SVG link's href and target are animated values, not text: its attributes hold the text.
    if (link instanceof PageSVGElement) {
      return {
        href: getAttribute.call(link, "href") ?? getAttributeNS.call(link, "http://www.w3.org/1999/xlink", "href"),
        target: getAttribute.call(link, "target") || "_self",
      };
    }
    return { href: link.href, target: link.target || "_self" };
  }
  addEventListener.call(
    document,
    "click",
    function (event) {
      if (event.defaultPrevented || event.button !== 0) {
        return;
      }
      if (event.ctrlKey || event.shiftKey || event.altKey || event.metaKey) {
        return;
      }
      const link = linkOf(event.target);
      if (!link) {
        return;
      }
      const { href, target } = linkTarget(link);
      if (isPopupTarget(target) && route(href, "link")) {
        event.preventDefault();
        event.stopPropagation();
      }
    },
    true
  );

  // Forms. A submit button's formaction, formtarget and formmethod attributes override the form's.
  function submitterAttribute(submitter, attribute, property) {
    return submitter && submitter.hasAttribute && submitter.hasAttribute(attribute) ? submitter[property] : null;
  }
  // The address the browser would navigate to for a GET submission: the action with the form data as query.
  function submissionUrl(form, submitter) {
    const action = submitterAttribute(submitter, "formaction", "formAction") ?? formAction.call(form);
    const url = normalise(action || window.location.href);
    if (!isInterceptable(url)) {
      return url;
    }
    const query = new PageURLSearchParams();
    for (const [name, value] of new PageFormData(form, submitter || null)) {
      query.append(name, typeof value === "string" ? value : value.name);
    }
    // Written out: the URL parser drops a "?" without a query, and "hash" a "#" without a fragment, which the
    // browser's own submission keeps both. A serialised URL's first "#" starts its fragment.
    const withoutQuery = new PageURL(url);
    withoutQuery.search = "";
    const href = withoutQuery.href;
    const fragment = href.indexOf("#");
    const search = "?" + query.toString();
    return fragment < 0 ? href + search : href.slice(0, fragment) + search + href.slice(fragment);
  }
  // True when the submission was handed over (the caller then keeps it from happening here).
  function interceptSubmission(form, submitter, source) {
    if (!form) {
      return false;
    }
    try {
      const target = submitterAttribute(submitter, "formtarget", "formTarget") ?? formTarget.call(form);
      // A form without a target submits into its own window.
      if (!isPopupTarget(target || "_self")) {
        return false;
      }
      const method = submitterAttribute(submitter, "formmethod", "formMethod") || formMethod.call(form) || "get";
      if (method.toLowerCase() !== "get") {
        return false;
      }
      return route(submissionUrl(form, submitter), source);
    } catch (e) {
      return false;
    }
  }

  // Submissions are decided once the page's own handlers have run, so that one the page cancels itself
  // (preventDefault, an onsubmit that returns false) is left alone: in the bubble phase on window, the end of
  // the event's road. A handler that stops the event's propagation keeps it from window: the decision is then
  // taken on the form, after the form's own handlers (added there while the event is on its way, it follows
  // them). Only the browser's own submit events submit a form; one that a page dispatches itself is left
  // alone. Each pending event keeps the source it was fired for.
  const pendingSubmissions = new WeakMap();
  let requestSubmitDepth = 0;
  function decideSubmission(event) {
    const source = pendingSubmissions.get(event);
    if (source === undefined) {
      return;
    }
    pendingSubmissions.delete(event);
    if (!event.defaultPrevented && interceptSubmission(event.target, event.submitter, source)) {
      event.preventDefault();
    }
  }
  addEventListener.call(
    window,
    "submit",
    function (event) {
      if (!event.isTrusted) {
        return;
      }
      pendingSubmissions.set(event, requestSubmitDepth > 0 ? "form-request-submit" : "form-submit");
      addEventListener.call(
        event.target,
        "submit",
        function (e) {
          if (propagationStopped.call(e)) {
            decideSubmission(e);
          }
        },
        { once: true }
      );
    },
    true
  );
  addEventListener.call(window, "submit", decideSubmission, false);

  if (!formProto.__kmoOriginalSubmit) {
    const originalSubmit = formProto.submit;
    formProto.__kmoOriginalSubmit = originalSubmit;
    // submit() fires no submit event and runs no page handler: decided at once.
    formProto.submit = function submit() {
      if (interceptSubmission(this, null, "form-submit-direct")) {
        return undefined;
      }
      return originalSubmit.apply(this, arguments);
    };
  }

  if (!formProto.__kmoOriginalRequestSubmit && typeof formProto.requestSubmit === "function") {
    const originalRequestSubmit = formProto.requestSubmit;
    formProto.__kmoOriginalRequestSubmit = originalRequestSubmit;
    // requestSubmit() validates the form and fires a submit event as a click would: decided by the listeners
    // above, with its own source.
    formProto.requestSubmit = function requestSubmit() {
      requestSubmitDepth++;
      try {
        return originalRequestSubmit.apply(this, arguments);
      } finally {
        requestSubmitDepth--;
      }
    };
  }

  // window.open.
  if (!window.__KMOOriginalWindowOpen) {
    const originalOpen = window.open;
    window.__KMOOriginalWindowOpen = originalOpen;
    window.open = function open(url, target) {
      // An absent target opens a new window.
      if (isPopupTarget(target) && route(url, "window-open")) {
        return null;
      }
      return originalOpen.apply(this, arguments);
    };
  }
})();
