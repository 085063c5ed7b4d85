// Recording stand-ins for the renderer's native KMO_ functions, run in every frame before the page scripts.
// Each call is kept in the frame (__kmoTest.calls) and reported to the test (the __kmoRecord binding), so that
// calls made just before a navigation are not lost. The functions are defined as the renderer defines them:
// read-only and not deletable.
const config = window.__kmoStubConfig;
const isMainFrame = window === window.top;
const calls = [];
let nextConnectionId = 0;
let connection = null;

function record(name, args) {
  const call = { name, args: Array.from(args), frame: isMainFrame ? "main" : "sub" };
  calls.push(call);
  if (typeof window.__kmoRecord === "function") {
    window.__kmoRecord(call);
  }
}

function defineNative(target, name, fn) {
  Object.defineProperty(target, name, { value: fn, writable: false, configurable: false, enumerable: true });
}

function recorder(name, result) {
  return function () {
    record(name, arguments);
    return result ? result.apply(this, arguments) : undefined;
  };
}

const localPopupPatterns = config.localPopupPatterns.map((p) => new RegExp("^(?:" + p + ")$"));

const behaviours = {
  KMO_ShouldOpenPopupLocally(url) {
    return typeof url === "string" && localPopupPatterns.some((pattern) => pattern.test(url));
  },
  KMO_Connect(page) {
    if (arguments.length !== 1) {
      return false;
    }
    connection = page;
    defineNative(page, "postMessage", recorder("postMessage"));
    defineNative(page, "close", recorder("close", () => void (connection = null)));
    defineNative(page, "KMO_connectionId", nextConnectionId++);
    return true;
  },
};

function defineFunctions(names) {
  for (const name of names) {
    defineNative(window, name, recorder(name, behaviours[name]));
  }
}

Object.defineProperty(window, "__kmoTest", {
  value: {
    calls,
    isMainFrame,
    defineMarker() {
      defineNative(window, config.functions.marker, {});
    },
    defineFrameFunctions() {
      defineFunctions(config.functions.everyFrame);
    },
    defineMainFrameFunctions() {
      defineFunctions(config.functions.mainFrame);
    },
    // What the renderer does with a message from the browser process: the connection's onMessage gets its
    // text, without a receiver. False when no connection is stored.
    deliver(text) {
      if (!connection) {
        return false;
      }
      const onMessage = connection.onMessage;
      if (typeof onMessage === "function") {
        Reflect.apply(onMessage, undefined, [text]);
      }
      return true;
    },
    connected() {
      return connection !== null;
    },
  },
});
