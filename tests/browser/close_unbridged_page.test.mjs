import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { launchBrowser, startServer, unbridgedContext, waitFor } from "./support/harness.mjs";

let browser;
let server;
before(async () => {
  browser = await launchBrowser();
  server = await startServer({ "/page.html": "<title>unbridged</title>" });
});
after(async () => {
  await browser?.close();
  await server?.close();
});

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
    const { context, page } = await unbridgedContext(browser, c.before);
    let closed = false;
    page.on("close", () => (closed = true));
    await page.goto(server.url("/page.html")).catch(() => {});
    if (c.closes) {
      await waitFor(() => closed, "the window to close");
    } else {
      assert.deepEqual(await page.evaluate(() => [typeof orvane_kmo_client, window.closeCalls]), ["object", undefined]);
      assert.equal(closed, false);
    }
    await context.close();
  });
}
