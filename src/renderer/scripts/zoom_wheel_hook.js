// Tells the browser process about Ctrl+wheel zooming (KMO_OnZoomWheel), once the ticks have stopped for
// 200 ms: the browser applies its own Ctrl+wheel zoom asynchronously, and the zoom level is read only after
// it has settled. Runs in bridged main frames.
(function () {
  "use strict";
  if (window.__KMOZoomWheelHooked) {
    if (typeof KMO_Log === "function") {
      KMO_Log("zoom wheel hook: already installed in this window");
    }
    return;
  }
  window.__KMOZoomWheelHooked = true;

  const settleMs = 200;
  let timer = null;

  function report() {
    timer = null;
    if (typeof KMO_OnZoomWheel !== "function") {
      return;
    }
    try {
      KMO_OnZoomWheel();
    } catch (e) {
      if (typeof KMO_Error === "function") {
        KMO_Error("zoom wheel hook: KMO_OnZoomWheel failed: " + e);
      }
    }
  }

  window.addEventListener(
    "wheel",
    function (event) {
      if (!event.ctrlKey) {
        return;
      }
      if (timer !== null) {
        clearTimeout(timer);
      }
      timer = setTimeout(report, settleMs);
    },
    { capture: true, passive: true }
  );
})();
