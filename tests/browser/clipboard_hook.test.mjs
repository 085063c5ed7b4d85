import assert from "node:assert/strict";
import { test } from "node:test";

import { bridgedContext, readFixture, scripts, suiteSetUp } from "./support/harness.mjs";

const { clipboardReports } = readFixture("messages.json");
const now = 1700000000123; // the fixtures' time stamp
const page = `<title>clipboard</title>
<p id="para">Hello, world</p>
<input id="field" value="keep CUT this">
<div id="rich" contenteditable="true">rich text</div>
<script>
  // What reached the page's own listeners after the hook (bubbling) and what got into the field.
  window.seen = [];
  for (const type of ["copy", "cut", "paste"]) {
    window.addEventListener(type, (e) => seen.push({ type, cancelled: e.defaultPrevented }));
  }
  // A page that puts its own data on the clipboard for a cut in the field.
  field.addEventListener("cut", (e) => {
    if (field.dataset.ownData) {
      e.clipboardData.setData("text/plain", 'x "y"');
      e.clipboardData.setData("text/html", "<b>x</b>");
    }
  });
</script>`;

const suite = suiteSetUp({ "/page.html": page });

async function open(options = {}) {
  const bridge = await bridgedContext(suite.browser, { clock: now, ...options });
  await bridge.page.goto(suite.server.url("/page.html"));
  return bridge;
}

function selectText(page, selector) {
  return page.evaluate((s) => {
    const range = document.createRange();
    range.selectNodeContents(document.querySelector(s));
    getSelection().removeAllRanges();
    getSelection().addRange(range);
  }, selector);
}

test("copy of a selection is reported with the selection's text and kept off the local clipboard", async () => {
  const bridge = await open();
  await selectText(bridge.page, "#para");
  await bridge.page.keyboard.press("Control+C");
  await bridge.flush();
  assert.deepEqual(bridge.callsOf("KMO_OnClipboardEvent").map((c) => c.args), [[clipboardReports[0].argument]]);
  assert.deepEqual(await bridge.page.evaluate(() => seen), [{ type: "copy", cancelled: true }]);
  await bridge.context.close();
});

test("cut in a text field deletes the selected text; the page's own clipboard data is what is reported", async () => {
  const bridge = await open();
  const { page } = bridge;
  await page.focus("#field");
  await page.evaluate(() => field.setSelectionRange(5, 9)); // "CUT "
  await page.keyboard.press("Control+X");
  await page.evaluate(() => {
    field.dataset.ownData = "1";
    field.setSelectionRange(0, 5); // "keep "
  });
  await page.keyboard.press("Control+X");
  await bridge.flush();
  const reports = bridge.callsOf("KMO_OnClipboardEvent").map((c) => JSON.parse(c.args[0]));
  assert.deepEqual(reports[0], { source: "client", operation: "cut", text: "CUT ", html: "", ts: now });
  assert.deepEqual(bridge.callsOf("KMO_OnClipboardEvent")[1].args, [clipboardReports[1].argument]);
  assert.equal(await page.inputValue("#field"), "this");
  await bridge.context.close();
});

test("cut in content-editable text deletes it; cut outside editable content deletes nothing", async () => {
  const bridge = await open();
  const { page } = bridge;
  await page.focus("#rich");
  await selectText(page, "#rich");
  await page.keyboard.press("Control+X");
  await page.evaluate(() => document.activeElement.blur());
  await selectText(page, "#para");
  await page.keyboard.press("Control+X");
  await bridge.flush();
  const reports = bridge.callsOf("KMO_OnClipboardEvent").map((c) => JSON.parse(c.args[0]));
  assert.deepEqual(reports.map((r) => [r.operation, r.text]), [["cut", "rich text"], ["cut", "Hello, world"]]);
  assert.deepEqual(await page.evaluate(() => [rich.textContent, para.textContent]), ["", "Hello, world"]);
  await bridge.context.close();
});

test("paste is reported without text or html and inserts nothing from the local clipboard", async () => {
  const bridge = await open();
  const { page } = bridge;
  await bridge.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: suite.server.origin });
  await page.evaluate(() => navigator.clipboard.writeText("LOCAL"));
  await page.focus("#field");
  await page.keyboard.press("End");
  await page.keyboard.press("Control+V");
  await bridge.flush();
  assert.deepEqual(bridge.callsOf("KMO_OnClipboardEvent").map((c) => c.args), [[clipboardReports[2].argument]]);
  assert.equal(await page.inputValue("#field"), "keep CUT this");
  await bridge.context.close();
});

test("a second run in the same window installs nothing more", async () => {
  const bridge = await open();
  await bridge.page.evaluate((text) => (0, eval)(text), scripts.clipboardHook);
  await selectText(bridge.page, "#para");
  await bridge.page.keyboard.press("Control+C");
  await bridge.flush();
  assert.equal(bridge.callsOf("KMO_OnClipboardEvent").length, 1);
  assert.ok(bridge.callsOf("KMO_Log").some((c) => /already installed/.test(c.args[0])));
  await bridge.context.close();
});
