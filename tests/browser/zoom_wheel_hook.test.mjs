import assert from "node:assert/strict";
import { test } from "node:test";

import { bridgedContext, scripts, suiteSetUp, waitFor } from "./support/harness.mjs";

const suite = suiteSetUp({ "/page.html": "<title>zoom</title><div style='height:3000px'>tall</div>" });

async function open() {
  const bridge = await bridgedContext(suite.browser, { clock: Date.now() });
  await bridge.page.goto(suite.server.url("/page.html"));
  await bridge.page.mouse.move(100, 100);
  return bridge;
}

async function zoomCalls(bridge) {
  await bridge.flush();
  return bridge.callsOf("KMO_OnZoomWheel").length;
}

async function ctrlWheel(page) {
  await page.keyboard.down("Control");
  await page.mouse.wheel(0, -100);
  await page.keyboard.up("Control");
}

test("Ctrl+wheel ticks lead to one report, 200 ms after the last tick", async () => {
  const bridge = await open();
  const { page } = bridge;
  for (let tick = 0; tick < 3; tick++) {
    await ctrlWheel(page);
    await page.clock.runFor(100);
  }
  await page.clock.runFor(99);
  assert.equal(await zoomCalls(bridge), 0, "199 ms after the last tick");
  await page.clock.runFor(1);
  assert.equal(await zoomCalls(bridge), 1, "200 ms after the last tick");
  await page.clock.runFor(1000);
  assert.deepEqual(bridge.callsOf("KMO_OnZoomWheel").map((c) => c.args), [[]]);
  await bridge.context.close();
});

test("wheel ticks without Ctrl are not reported, and scroll the page as usual", async () => {
  const bridge = await open();
  const { page } = bridge;
  await page.mouse.wheel(0, 300);
  await page.clock.runFor(1000);
  assert.equal(await zoomCalls(bridge), 0);
  // The browser scrolls on its own time, not on the page's clock.
  await waitFor(() => page.evaluate(() => window.scrollY > 0), "the page to scroll");
  await bridge.context.close();
});

test("a second run in the same window installs nothing more", async () => {
  const bridge = await open();
  const { page } = bridge;
  await page.evaluate((text) => (0, eval)(text), scripts.zoomWheelHook);
  await ctrlWheel(page);
  await page.clock.runFor(1000);
  assert.equal(await zoomCalls(bridge), 1);
  assert.ok(bridge.callsOf("KMO_Log").some((c) => /already installed/.test(c.args[0])));
  await bridge.context.close();
});

test("Ctrl+wheel is never cancelled: the browser's own zoom goes on", async () => {
  const bridge = await open();
  const { page } = bridge;
  // The page's own listener may cancel (which makes the event cancelable) and runs after the hook's.
  await page.evaluate(() => {
    window.seen = [];
    window.addEventListener("wheel", (e) => window.seen.push([e.ctrlKey, e.cancelable, e.defaultPrevented]), {
      passive: false,
    });
  });
  await ctrlWheel(page);
  await waitFor(() => page.evaluate(() => window.seen.length > 0), "the wheel event");
  assert.deepEqual(await page.evaluate(() => window.seen), [[true, true, false]]);
  // Passive, so the browser never waits for it before scrolling or zooming.
  const options = await page.evaluate((text) => {
    const added = [];
    const original = EventTarget.prototype.addEventListener;
    EventTarget.prototype.addEventListener = function (type, listener, opts) {
      added.push({ type, opts });
      return original.apply(this, arguments);
    };
    window.__KMOZoomWheelHooked = false;
    try {
      (0, eval)(text);
    } finally {
      EventTarget.prototype.addEventListener = original;
    }
    return added;
  }, scripts.zoomWheelHook);
  assert.deepEqual(options, [{ type: "wheel", opts: { capture: true, passive: true } }]);
  await bridge.context.close();
});
