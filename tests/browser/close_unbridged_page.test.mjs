import assert from "node:assert/strict";
import { test } from "node:test";

import { unbridgedContext, waitFor, suiteSetUp } from "./support/harness.mjs";

const suite = suiteSetUp({ "/page.html": "<title>unbridged</title>" });

const cases = [
  { what: "no VDIWebView", before: "", closes: true },
  { what: "a VDIWebView that is not a function", before: "window.VDIWebView = {};", closes: true },
  // window.close is watched too: a close is carried out later than the script's call.
  {
    what: "a VDIWebView class of the page's own",
    before: "window.VDIWebView = class VDIWebView {}; window.close = () => (window.closeCalls = 1);",
    closes: false,
  },
];
for (const c of cases) {
  test(`a page that is not bridged, with ${c.what}, ${c.closes ? "is closed" : "stays open"}`, async () => {
    const { context, page } = await unbridgedContext(suite.browser, c.before);
    let closed = false;
    page.on("close", () => (closed = true));
    await page.goto(suite.server.url("/page.html")).catch(() => {});
    if (c.closes) {
      await waitFor(() => closed, "the window to close");
    } else {
      assert.deepEqual(await page.evaluate(() => [typeof orvane_kmo_client, window.closeCalls]), ["object", undefined]);
      assert.equal(closed, false);
    }
    await context.close();
  });
}
