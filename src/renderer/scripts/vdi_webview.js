// The built-in page bridge: the VDIWebView class through which a page exchanges messages with the remote
// side. Runs last in bridged main frames (unless the browser was given a bridge script of its own). Logs
// carry kinds and lengths, never a message's content.
(function () {
  "use strict";
  function log(text) {
    if (typeof KMO_Log === "function") {
      KMO_Log(text);
    }
  }

  log("VDIWebView: loading the page bridge into the global scope");
  if (typeof VDIWebView !== "undefined") {
    return;
  }

  const Side = Object.freeze({ FAR: "Far", NEAR: "Near", NONE: "None" });
  const sideDelayMs = 30;

  function getSide() {
    return new Promise(function (resolve) {
      setTimeout(function () {
        resolve(Side.NEAR);
      }, sideDelayMs);
    });
  }

  // A class expression: its name is bound only inside the class, so the test above reads the page's global.
  const Bridge = class VDIWebView {
    #listeners = new Set();
    #connection = null;

    constructor() {
      if (typeof window.KMO_Connect !== "function") {
        return;
      }
      const self = this;
      // KMO_Connect replaces the placeholders with the native postMessage and close.
      const connection = {
        postMessage: function () {
          log("VDIWebView: postMessage before the connection was made");
        },
        close: function () {
          log("VDIWebView: close before the connection was made");
        },
        onMessage: function (message) {
          self.onMessageFromKmoOverlay(message);
        },
      };
      if (window.KMO_Connect(connection) === true) {
        this.#connection = connection;
      }
    }

    // A message from the remote side: a JSON text whose "jsonmessage" member each listener receives.
    onMessageFromKmoOverlay(message) {
      let received = message;
      if (typeof message === "string") {
        try {
          received = JSON.parse(message);
        } catch (e) {
          log("VDIWebView: skipped a message that is not JSON (length " + message.length + ")");
          return;
        }
      }
      const payload = received !== null && typeof received === "object" ? received.jsonmessage : undefined;
      const listeners = Array.from(this.#listeners);
      listeners.forEach(function (listener, index) {
        log("VDIWebView: handing a message to listener " + (index + 1) + " of " + listeners.length);
        try {
          listener(payload);
        } catch (e) {
          console.error("VDIWebView: a message listener failed:", e);
        }
      });
    }

    sendMessage(message) {
      const envelope = { command: "sendjsonmessage", source: "page" };
      if (typeof message === "string") {
        try {
          envelope.jsonmessage = JSON.parse(message);
        } catch (e) {
          log("VDIWebView: the message is not JSON (length " + message.length + "), sent without it");
        }
      } else {
        envelope.jsonmessage = message;
      }
      const text = JSON.stringify(envelope);
      log("VDIWebView: sending a message (length " + text.length + ")");
      // Without a connection this throws into the page, which then knows that nothing was sent.
      this.#connection.postMessage(text);
    }

    addMsgListener(listener) {
      this.#listeners.add(listener);
      log("VDIWebView: added a message listener (" + this.#listeners.size + " now)");
      return this.#listeners;
    }

    removeMsgListener(listener) {
      const removed = this.#listeners.delete(listener);
      log("VDIWebView: " + (removed ? "removed a message listener" : "no such message listener to remove"));
      return removed;
    }

    // Which side renders the page: this overlay always renders it on the user's (near) side.
    static get Side() {
      return Side;
    }
    static getSide() {
      return getSide();
    }
    get Side() {
      return Side;
    }
    getSide() {
      return getSide();
    }
  };

  window.VDIWebView = Bridge;
})();
