// Hands copy, cut and paste to the remote side (KMO_OnClipboardEvent) in place of the local clipboard. Runs in
// bridged main frames when the server clipboard is enabled. Logs carry operations and lengths, never the
// clipboard's content.
(function () {
  "use strict";
  function log(text) {
    if (typeof KMO_Log === "function") {
      KMO_Log(text);
    }
  }
  function warn(text) {
    if (typeof KMO_Warn === "function") {
      KMO_Warn(text);
    }
  }
  function fail(text) {
    if (typeof KMO_Error === "function") {
      KMO_Error(text);
    }
  }
  function errorName(e) {
    return e && e.name ? e.name : typeof e;
  }

  if (window.__KMOClipboardHooked) {
    log("clipboard hook: already installed in this window");
    return;
  }
  window.__KMOClipboardHooked = true;

  function isEditable(element) {
    return !!element && (element.isContentEditable || element.tagName === "INPUT" || element.tagName === "TEXTAREA");
  }

  // The cut text leaves the page as the browser's own cut would remove it: the event's default is cancelled.
  function deleteSelection() {
    try {
      if (typeof document.execCommand === "function") {
        document.execCommand("delete");
      } else {
        const selection = window.getSelection();
        if (selection && !selection.isCollapsed) {
          selection.deleteFromDocument();
        }
      }
      log("clipboard hook: deleted the cut selection");
    } catch (e) {
      warn("clipboard hook: deleting the cut selection failed: " + errorName(e));
    }
  }

  function readCopied(event) {
    let text = "";
    let html = "";
    try {
      if (event.clipboardData) {
        text = event.clipboardData.getData("text/plain") || "";
        html = event.clipboardData.getData("text/html") || "";
      }
    } catch (e) {
      warn("clipboard hook: reading the event's clipboard data failed: " + errorName(e));
    }
    if (!text) {
      try {
        const selection = window.getSelection();
        text = selection ? selection.toString() : "";
      } catch (e) {
        warn("clipboard hook: reading the selection failed: " + errorName(e));
      }
    }
    return { text, html };
  }

  function onClipboardEvent(event) {
    const operation = event.type;
    try {
      let text;
      let html;
      if (operation === "paste") {
        event.preventDefault();
        log("clipboard hook: paste requested from the remote side");
      } else if (operation === "copy" || operation === "cut") {
        event.preventDefault();
        ({ text, html } = readCopied(event));
        log("clipboard hook: " + operation + ", text length " + text.length + ", html length " + html.length);
        if (operation === "cut" && isEditable(document.activeElement)) {
          deleteSelection();
        }
      } else {
        warn("clipboard hook: unknown operation " + operation);
        return;
      }
      // JSON.stringify leaves out the undefined text and html of a paste.
      const report = { source: "client", operation, text, html, ts: Date.now() };
      if (typeof KMO_OnClipboardEvent === "function") {
        KMO_OnClipboardEvent(JSON.stringify(report));
      } else {
        warn("clipboard hook: KMO_OnClipboardEvent is not defined");
      }
    } catch (e) {
      fail("clipboard hook: handling " + operation + " failed: " + errorName(e));
    }
  }

  for (const operation of ["copy", "cut", "paste"]) {
    document.addEventListener(operation, onClipboardEvent);
  }
})();
