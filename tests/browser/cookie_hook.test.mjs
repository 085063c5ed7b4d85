import assert from "node:assert/strict";
import { test } from "node:test";

import { bridgedContext, readFixture, suiteSetUp } from "./support/harness.mjs";

const { cookieReports } = readFixture("messages.json");
const suite = suiteSetUp({ "/page.html": "<title>cookies</title>" });

test("every cookie written through document.cookie is reported with its text, and still stored", async () => {
  const bridge = await bridgedContext(suite.browser);
  await bridge.page.goto(suite.server.url("/page.html"));
  const texts = cookieReports.map((c) => c.pageCall[0]);
  const stored = await bridge.page.evaluate((list) => {
    for (const text of list) {
      document.cookie = text;
    }
    document.cookie = 42; // not a string: the browser stores its text
    return document.cookie;
  }, texts);
  await bridge.flush();
  const expected = [...cookieReports.map((c) => c.pageCall), ["42"]];
  assert.deepEqual(bridge.callsOf("KMO_OnSetCookie").map((c) => c.args), expected);
  // The browser itself refuses the cookie with a control character; the others are stored.
  assert.equal(stored, 'a=b; id="a\\b"; 42');
  await bridge.context.close();
});

test("the hook reads and writes through the document's own cookie accessor", async () => {
  const bridge = await bridgedContext(suite.browser);
  await bridge.page.goto(suite.server.url("/page.html"));
  const seen = await bridge.page.evaluate(() => {
    const own = Object.getOwnPropertyDescriptor(document, "cookie");
    const proto = Object.getOwnPropertyDescriptor(Document.prototype, "cookie");
    proto.set.call(document, "direct=1");
    return {
      hooked: typeof own.get === "function" && typeof own.set === "function",
      saved: ORV_originalCookieDescriptor.get === proto.get && ORV_originalCookieDescriptor.set === proto.set,
      read: document.cookie,
    };
  });
  assert.deepEqual(seen, { hooked: true, saved: true, read: "direct=1" });
  await bridge.flush();
  // A cookie written past the hook is not reported.
  assert.equal(bridge.callsOf("KMO_OnSetCookie").length, 0);
  await bridge.context.close();
});
