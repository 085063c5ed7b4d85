import assert from "node:assert/strict";
import { test } from "node:test";

import { bridgedContext, suiteSetUp } from "./support/harness.mjs";

const secret = "S3CRET-payload";
const suite = suiteSetUp({
    "/page.html": `<title>logs</title><p id="para">${secret} text</p><input id="field" value="${secret}">`,
  });

test("the scripts log kinds and lengths, never clipboard or message contents", async () => {
  const bridge = await bridgedContext(suite.browser);
  const { page } = bridge;
  const consoleTexts = [];
  page.on("console", (m) => consoleTexts.push(m.text()));
  await page.goto(suite.server.url("/page.html"));
  await page.evaluate(() => getSelection().selectAllChildren(para));
  await page.keyboard.press("Control+C");
  await page.focus("#field");
  await page.keyboard.press("Control+A");
  await page.keyboard.press("Control+X");
  await page.keyboard.press("Control+V");
  await page.evaluate((s) => {
    const view = new VDIWebView();
    view.addMsgListener(() => {
      throw new Error("listener failed");
    });
    view.sendMessage({ value: s });
    view.sendMessage(`${s} is not JSON`);
    __kmoTest.deliver(JSON.stringify({ source: "page", jsonmessage: { value: s } }));
    __kmoTest.deliver(`${s} is not JSON`);
  }, secret);
  await bridge.flush();
  const logs = bridge.calls.filter((c) => /^KMO_(Log|Warn|Error)$/.test(c.name)).map((c) => String(c.args[0]));
  assert.ok(logs.some((l) => l.includes("copy, text length 19")), "the copy's kind and length are logged");
  assert.ok(logs.some((l) => /not JSON \(length 26\)/.test(l)), "a text that is not JSON is logged by its length");
  assert.deepEqual([...logs, ...consoleTexts].filter((l) => l.includes(secret)), []);
  // The reports themselves do carry the content.
  assert.ok(bridge.callsOf("KMO_OnClipboardEvent").some((c) => c.args[0].includes(secret)));
  await bridge.context.close();
});
