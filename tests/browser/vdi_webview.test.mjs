import assert from "node:assert/strict";
import { test } from "node:test";

import { bridgedContext, readFixture, scripts, suiteSetUp } from "./support/harness.mjs";

const { pageMessages, hostMessages } = readFixture("messages.json");
const suite = suiteSetUp({ "/page.html": "<title>bridge</title>" });

async function open(options) {
  const bridge = await bridgedContext(suite.browser, options);
  await bridge.page.goto(suite.server.url("/page.html"));
  return bridge;
}

test("each instance connects once; the connection gets the native postMessage and close", async () => {
  const bridge = await open();
  await bridge.page.evaluate(() => {
    window.first = new VDIWebView();
    window.second = new VDIWebView();
  });
  await bridge.flush();
  const connects = bridge.callsOf("KMO_Connect");
  assert.equal(connects.length, 2);
  assert.ok(connects.every((c) => c.args.length === 1));
  await bridge.page.evaluate(() => first.sendMessage({ n: 1 }));
  await bridge.flush();
  assert.equal(bridge.callsOf("postMessage").length, 1, "the native postMessage replaced the placeholder");
  await bridge.context.close();
});

test("sendMessage posts the envelope's JSON text", async () => {
  const bridge = await open();
  const calls = pageMessages.map((m) => m.pageCall);
  await bridge.page.evaluate((list) => {
    const view = new VDIWebView();
    for (const message of list) {
      view.sendMessage(message);
    }
    view.sendMessage('{"asText":true}');
  }, calls);
  await bridge.flush();
  assert.deepEqual(bridge.callsOf("postMessage").map((c) => c.args), [
    ...pageMessages.map((m) => [m.argument]),
    ['{"command":"sendjsonmessage","source":"page","jsonmessage":{"asText":true}}'],
  ]);
  await bridge.context.close();
});

test("without a connection sendMessage throws into the page", async () => {
  // No KMO_Connect in the page: the class is defined but never connects.
  const plain = await suite.browser.newContext();
  const p = await plain.newPage();
  await p.goto(suite.server.url("/page.html"));
  const error = await p.evaluate((text) => {
    (0, eval)(text);
    try {
      new VDIWebView().sendMessage({ a: 1 });
      return "sent";
    } catch (e) {
      return e.name;
    }
  }, scripts.vdiWebView);
  assert.equal(error, "TypeError");
  await plain.close();
});

test("listeners get each host message's jsonmessage in order; a failing listener or text stops nothing", async () => {
  const bridge = await open();
  const { page } = bridge;
  await page.evaluate(() => {
    window.received = [];
    window.view = new VDIWebView();
    view.addMsgListener((m) => received.push(["first", m === undefined ? null : m]));
    view.addMsgListener(() => {
      throw new Error("listener failed");
    });
    view.addMsgListener((m) => received.push(["third", m === undefined ? null : m]));
  });
  const texts = ["not JSON {", ...hostMessages.map((m) => m.text)];
  for (const text of texts) {
    assert.equal(await page.evaluate((t) => __kmoTest.deliver(t), text), true);
  }
  const expected = hostMessages.flatMap((m) => [["first", m.listenerReceives], ["third", m.listenerReceives]]);
  assert.deepEqual(await page.evaluate(() => received), expected);
  await bridge.context.close();
});

test("removeMsgListener removes a listener and says whether it was there", async () => {
  const bridge = await open();
  const result = await bridge.page.evaluate((text) => {
    const view = new VDIWebView();
    const seen = [];
    const listener = (m) => seen.push(m);
    const set = view.addMsgListener(listener);
    const sizeAfterAdd = set.size;
    const removed = [view.removeMsgListener(listener), view.removeMsgListener(listener)];
    __kmoTest.deliver(text);
    return { sizeAfterAdd, removed, seen };
  }, hostMessages[0].text);
  assert.deepEqual(result, { sizeAfterAdd: 1, removed: [true, false], seen: [] });
  await bridge.context.close();
});

test("getSide resolves to Near after 30 ms", async () => {
  const bridge = await open({ clock: Date.now() });
  const { page } = bridge;
  await page.evaluate(() => {
    window.side = [];
    VDIWebView.getSide().then((s) => side.push(s));
    new VDIWebView().getSide().then((s) => side.push(s));
  });
  await page.clock.runFor(29);
  assert.deepEqual(await page.evaluate(() => side), []);
  await page.clock.runFor(1);
  assert.deepEqual(await page.evaluate(() => side), ["Near", "Near"]);
  assert.deepEqual(await page.evaluate(() => ({ ...VDIWebView.Side })), { FAR: "Far", NEAR: "Near", NONE: "None" });
  await bridge.context.close();
});

test("a VDIWebView that the page already has is kept", async () => {
  const bridge = await open();
  const kept = await bridge.page.evaluate((text) => {
    const own = function VDIWebView() {};
    window.VDIWebView = own;
    (0, eval)(text);
    return window.VDIWebView === own;
  }, scripts.vdiWebView);
  assert.equal(kept, true);
  await bridge.context.close();
});
