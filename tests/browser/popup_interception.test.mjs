import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { bridgedContext, scripts, waitFor, suiteSetUp } from "./support/harness.mjs";

const links = `<title>links</title>
<a id="blank" href="/target.html?from=blank" target="_blank">blank</a>
<a id="mailto" href="mailto:someone@example.com" target="_blank">mail</a>
<a id="self" href="/target.html?from=self" target="_self">self</a>
<a id="plain" href="/target.html?from=plain">plain</a>
<a id="frame" href="/target.html?from=frame" target="inner">frame</a>
<a id="nowhere" href="/target.html?from=nowhere" target="nowhere">nowhere</a>
<a id="clobber" href="/target.html?from=clobber" target="results">clobber</a>
<a id="local" href="/local.html" target="_blank">local</a>
<a id="nested" href="/target.html?from=nested" target="_BLANK"><span id="inside">nested</span></a>
<a id="onclick" href="/target.html?from=onclick" target="_blank" onclick="ran.push(this.id)">onclick</a>
<a id="onclick-here" href="#here" onclick="ran.push(this.id)">onclick here</a>
<script>window.ran = [];</script>
<svg width="200" height="30"><a id="svg" href="/target.html?from=svg" target="_blank"><text x="0" y="20">svg</text></a></svg>
<div id="results">an element named like the target, not a frame</div>
<iframe name="inner" src="/frame.html"></iframe>`;

// A page that replaces globals the script uses at click time.
const shadowing = `<title>shadowing</title>
<script>function Node() {} var SVGElement = 1; window.String = function () { return "shadowed"; };
  Element.prototype.closest = function () { return null; };
  Element.prototype.getAttribute = function () { return "/shadowed.html"; };</script>
<a id="blank" href="/target.html?from=blank" target="_blank">blank</a>
<svg width="200" height="30"><a id="svg" href="/target.html?from=svg" target="_blank"><text x="0" y="20">svg</text></a></svg>`;

// Relative addresses resolve against the document's base URL.
const based = `<title>based</title><base href="/sub/dir/">
<a id="blank" href="target.html?from=blank" target="_blank">blank</a>
<svg width="200" height="30"><a id="svg" href="target.html?from=svg" target="_blank"><text x="0" y="20">svg</text></a></svg>
<form id="get" action="search" target="_blank"><input name="q" value="v"><button id="get-go">go</button></form>`;

const forms = `<title>forms</title><script>window.ran = [];</script>
<form id="get" action="/search#top" target="_blank">
  <input name="q" value="a b&c"><button id="get-go" name="go" value="1">go</button>
  <button id="get-post" formmethod="post">post</button>
</form>
<form id="post" action="/search" method="post" target="_blank"><input name="q" value="x"><button id="post-go">go</button></form>
<form id="here" action="/search"><input name="q" value="here"><button id="here-go">go</button>
  <button id="here-popup" name="via" value="button" formaction="/other" formtarget="_blank">popup</button></form>
<form id="clobbered" action="/search" method="get" target="_blank">
  <input name="action" value="http://elsewhere.example/"><input name="target" value="_self">
  <input name="method" value="post"><button id="clobbered-go">go</button>
</form>
<form id="clobbered-here" action="/search"><input name="target" value="x"><button id="clobbered-here-go">go</button></form>
<form id="empty" action="/search#f" target="_blank"><button id="empty-go">go</button></form>
<form id="empty-fragment" action="/search?old=1#" target="_blank"><button id="empty-fragment-go">go</button></form>
<form id="returns-false" action="/search" target="_blank" onsubmit="ran.push(this.id); return false">
  <button id="returns-false-go">go</button></form>
<form id="prevents" action="/search" target="_blank" onsubmit="ran.push(this.id); event.preventDefault()">
  <button id="prevents-go">go</button></form>
<form id="fills" action="/search" target="_blank" onsubmit="ran.push(this.id); this.elements.q.value = 'filled'">
  <input name="q" value="empty"><button id="fills-go">go</button></form>
<form id="stops" action="/search" target="_blank" onsubmit="ran.push(this.id); event.stopPropagation()">
  <input name="q" value="s"><button id="stops-go">go</button></form>
<form id="stops-and-cancels" action="/search" target="_blank"
  onsubmit="ran.push(this.id); event.stopImmediatePropagation(); return false"><button id="stops-and-cancels-go">go</button>
</form>`;

const suite = suiteSetUp({
    "/links.html": links,
    "/forms.html": forms,
    "/shadowing.html": shadowing,
    "/based.html": based,
    "/frame.html": `<title>frame</title><a id="sub" href="/target.html?from=sub" target="_blank">sub</a>`,
    "/target.html": "<title>target</title>",
    "/local.html": "<title>local</title>",
    "/search": "<title>search</title>",
    "/other": "<title>other</title>",
  });

// A bridged page at `path`, with the pages it opens collected.
async function open(path, options = {}) {
  const localPopupPatterns = [`${suite.server.origin}/local\\.html`];
  const bridge = await bridgedContext(suite.browser, { localPopupPatterns, ...options });
  bridge.opened = [];
  bridge.context.on("page", (p) => bridge.opened.push(p));
  await bridge.page.goto(suite.server.url(path));
  return bridge;
}

async function popupRequests(bridge) {
  await bridge.flush();
  return bridge.callsOf("KMO_RequestPopupOpen").map((c) => c.args);
}

// The addresses that the local-popup question was asked for.
function localQuestions(bridge) {
  return bridge.callsOf("KMO_ShouldOpenPopupLocally").map((c) => c.args[0]);
}

// What happened to an action that the script left alone.
async function outcome(bridge, expected) {
  const { page } = bridge;
  if (expected === "opens") {
    await waitFor(() => bridge.opened.length > 0, "a new page");
  } else if (expected === "navigates") {
    await waitFor(() => page.url().includes("/target.html"), "the navigation");
  } else if (expected === "frame navigates") {
    await waitFor(() => page.frame({ name: "inner" }).url().includes("/target.html"), "the frame's navigation");
  }
}

describe("links", () => {
  const cases = [
    { what: "target _blank", link: "#blank", reported: "/target.html?from=blank" },
    { what: "a click on an element inside the link, upper-case _BLANK", link: "#inside", reported: "/target.html?from=nested" },
    { what: "a target that names no frame", link: "#nowhere", reported: "/target.html?from=nowhere" },
    { what: "a target named like an element that is not a frame", link: "#clobber", reported: "/target.html?from=clobber" },
    { what: "an SVG link", link: "#svg", reported: "/target.html?from=svg" },
    { what: "a page that replaces Node, String and Element's closest", path: "/shadowing.html", link: "#blank",
      reported: "/target.html?from=blank" },
    { what: "an SVG link of a page that replaces SVGElement and getAttribute", path: "/shadowing.html", link: "#svg",
      reported: "/target.html?from=svg" },
    { what: "a relative link under a base address", path: "/based.html", link: "#blank",
      reported: "/sub/dir/target.html?from=blank" },
    { what: "a relative SVG link under a base address", path: "/based.html", link: "#svg",
      reported: "/sub/dir/target.html?from=svg" },
    { what: "Ctrl held", link: "#blank", modifiers: ["Control"], leftAlone: "opens" },
    { what: "Shift held", link: "#blank", modifiers: ["Shift"], leftAlone: "opens" },
    { what: "the middle button", link: "#blank", button: "middle", leftAlone: "opens" },
    { what: "a mailto link", link: "#mailto", leftAlone: "nothing" },
    { what: "target _self", link: "#self", leftAlone: "navigates" },
    { what: "no target", link: "#plain", leftAlone: "navigates" },
    { what: "a target that names an iframe", link: "#frame", leftAlone: "frame navigates" },
    { what: "a URL that a local popup pattern matches", link: "#local", leftAlone: "opens" },
  ];
  for (const c of cases) {
    test(`${c.what}: ${c.reported ? "reported as a link" : "left alone"}`, async () => {
      const path = c.path ?? "/links.html";
      const bridge = await open(path);
      await bridge.page.click(c.link, { modifiers: c.modifiers, button: c.button });
      if (c.reported) {
        assert.deepEqual(await popupRequests(bridge), [[suite.server.url(c.reported), "link"]]);
        assert.deepEqual(localQuestions(bridge), [suite.server.url(c.reported)]);
        assert.equal(bridge.opened.length, 0);
        assert.equal(bridge.page.url(), suite.server.url(path));
      } else {
        await outcome(bridge, c.leftAlone);
        assert.deepEqual(await popupRequests(bridge), []);
      }
      await bridge.context.close();
    });
  }

  test("a click that the page already cancelled is left alone", async () => {
    const bridge = await open("/links.html");
    await bridge.page.evaluate(() => window.addEventListener("click", (e) => e.preventDefault(), true));
    await bridge.page.click("#blank");
    assert.deepEqual(await popupRequests(bridge), []);
    await bridge.context.close();
  });

  test("a routed link's own onclick does not run; a link left alone runs it", async () => {
    const bridge = await open("/links.html");
    await bridge.page.click("#onclick");
    assert.deepEqual(await popupRequests(bridge), [[suite.server.url("/target.html?from=onclick"), "link"]]);
    await bridge.page.click("#onclick-here");
    assert.deepEqual(await bridge.page.evaluate(() => window.ran), ["onclick-here"]);
    await bridge.context.close();
  });

  test("a sub-frame's link is reported from the sub-frame", async () => {
    const bridge = await open("/links.html");
    await bridge.page.frame({ name: "inner" }).click("#sub");
    await bridge.flush();
    const [call, ...more] = bridge.callsOf("KMO_RequestPopupOpen");
    assert.deepEqual(more, []);
    assert.deepEqual(call.args, [suite.server.url("/target.html?from=sub"), "link"]);
    assert.equal(call.frame, "sub");
    assert.equal(call.frameUrl, suite.server.url("/frame.html"));
    await bridge.context.close();
  });

  test("a second run in the same window installs nothing more", async () => {
    const bridge = await open("/links.html");
    await bridge.page.evaluate((text) => (0, eval)(text), scripts.popupInterception);
    await bridge.page.click("#blank");
    assert.equal((await popupRequests(bridge)).length, 1);
    await bridge.context.close();
  });
});

describe("forms", () => {
  test("a GET form into a new window is reported with its data as the query, and not submitted", async () => {
    const bridge = await open("/forms.html");
    await bridge.page.click("#get-go");
    // As the browser would navigate: the submitter's value included, the fragment kept.
    assert.deepEqual(await popupRequests(bridge), [[suite.server.url("/search?q=a+b%26c&go=1#top"), "form-submit"]]);
    assert.equal(bridge.opened.length, 0);
    await bridge.context.close();
  });

  // The page's own handlers run first; what they cancel is left alone, what they leave is decided after them.
  const handled = [
    { what: "an onsubmit that returns false", button: "#returns-false-go", ran: ["returns-false"] },
    { what: "an onsubmit that calls preventDefault", button: "#prevents-go", ran: ["prevents"] },
    { what: "an onsubmit that changes a field", button: "#fills-go", ran: ["fills"],
      reported: ["/search?q=filled", "form-submit"] },
    { what: "an onsubmit that stops the event's propagation", button: "#stops-go", ran: ["stops"],
      reported: ["/search?q=s", "form-submit"] },
    { what: "an onsubmit that stops the event at once and returns false", button: "#stops-and-cancels-go",
      ran: ["stops-and-cancels"] },
    { what: "requestSubmit of a form whose onsubmit returns false",
      submit: () => document.getElementById("returns-false").requestSubmit(), ran: ["returns-false"] },
    { what: "requestSubmit of a form whose onsubmit changes a field",
      submit: () => document.getElementById("fills").requestSubmit(), ran: ["fills"],
      reported: ["/search?q=filled", "form-request-submit"] },
    { what: "a later page listener that sets returnValue back to true", button: "#get-go", ran: [],
      setUp: () => window.addEventListener("submit", (e) => void (e.returnValue = true)),
      reported: ["/search?q=a+b%26c&go=1#top", "form-submit"] },
    { what: "a submit event that the page dispatches itself", ran: [],
      submit: () => document.getElementById("get").dispatchEvent(new SubmitEvent("submit", { bubbles: true, cancelable: true })) },
  ];
  for (const c of handled) {
    test(`${c.what}: ${c.reported ? "reported after the page's handler" : "left alone"}`, async () => {
      const bridge = await open("/forms.html");
      if (c.setUp) {
        await bridge.page.evaluate(c.setUp);
      }
      await (c.submit ? bridge.page.evaluate(c.submit) : bridge.page.click(c.button));
      const expected = c.reported ? [[suite.server.url(c.reported[0]), c.reported[1]]] : [];
      assert.deepEqual(await popupRequests(bridge), expected);
      assert.deepEqual(await bridge.page.evaluate(() => window.ran), c.ran);
      assert.equal(bridge.opened.length, 0);
      assert.equal(bridge.page.url(), suite.server.url("/forms.html"));
      await bridge.context.close();
    });
  }

  test("a relative action under a base address is reported as the browser resolves it", async () => {
    const bridge = await open("/based.html");
    await bridge.page.click("#get-go");
    assert.deepEqual(await popupRequests(bridge), [[suite.server.url("/sub/dir/search?q=v"), "form-submit"]]);
    await bridge.context.close();
  });

  test("a GET form without fields is reported with the empty query and the fragment that the browser keeps", async () => {
    const bridge = await open("/forms.html");
    await bridge.page.click("#empty-go");
    // The action's own query goes; an empty fragment stays.
    await bridge.page.click("#empty-fragment-go");
    assert.deepEqual(await popupRequests(bridge), [
      [suite.server.url("/search?#f"), "form-submit"],
      [suite.server.url("/search?#"), "form-submit"],
    ]);
    await bridge.context.close();
  });

  test("a submit button's formaction and formtarget route the submission", async () => {
    const bridge = await open("/forms.html");
    await bridge.page.click("#here-popup");
    assert.deepEqual(await popupRequests(bridge), [[suite.server.url("/other?q=here&via=button"), "form-submit"]]);
    await bridge.context.close();
  });

  test("fields named action, target and method do not redirect the routing", async () => {
    const bridge = await open("/forms.html");
    await bridge.page.click("#clobbered-go");
    const query = "?action=http%3A%2F%2Felsewhere.example%2F&target=_self&method=post";
    assert.deepEqual(await popupRequests(bridge), [[suite.server.url("/search" + query), "form-submit"]]);
    await bridge.context.close();
  });

  const leftAlone = [
    { what: "a POST form into a new window", button: "#post-go", query: "", method: "POST" },
    { what: "a GET form whose submit button says formmethod post", button: "#get-post", query: "", method: "POST" },
    { what: "a GET form without a target", button: "#here-go", query: "?q=here", method: "GET" },
    { what: "a form without a target but with a field named target", button: "#clobbered-here-go", query: "?target=x",
      method: "GET" },
    { what: "requestSubmit of a GET form with a submit button that says formmethod post",
      submit: () => document.getElementById("get").requestSubmit(document.getElementById("get-post")),
      query: "", method: "POST" },
  ];
  for (const c of leftAlone) {
    test(`${c.what} is submitted normally`, async () => {
      const bridge = await open("/forms.html");
      const before = suite.server.requests.length;
      await (c.submit ? bridge.page.evaluate(c.submit) : bridge.page.click(c.button));
      const arrived = (r) => r.path === "/search" && r.method === c.method && r.search === c.query;
      await waitFor(() => suite.server.requests.slice(before).some(arrived), "the submission");
      assert.deepEqual(await popupRequests(bridge), []);
      await bridge.context.close();
    });
  }

  test("form.submit() is reported as form-submit-direct and not submitted; a POST form submits", async () => {
    const bridge = await open("/forms.html");
    await bridge.page.evaluate(() => document.getElementById("get").submit());
    assert.deepEqual(await popupRequests(bridge), [[suite.server.url("/search?q=a+b%26c#top"), "form-submit-direct"]]);
    const before = suite.server.requests.length;
    await bridge.page.evaluate(() => document.getElementById("post").submit());
    await waitFor(() => suite.server.requests.slice(before).some((r) => r.method === "POST"), "the POST submission");
    assert.equal((await popupRequests(bridge)).length, 1);
    await bridge.context.close();
  });

  test("requestSubmit follows its submitter's formaction and formtarget", async () => {
    const bridge = await open("/forms.html");
    await bridge.page.evaluate(() => {
      const form = document.getElementById("here");
      form.requestSubmit(document.getElementById("here-popup"));
      document.getElementById("get").requestSubmit();
    });
    assert.deepEqual(await popupRequests(bridge), [
      [suite.server.url("/other?q=here&via=button"), "form-request-submit"],
      [suite.server.url("/search?q=a+b%26c#top"), "form-request-submit"],
    ]);
    assert.equal(bridge.opened.length, 0);
    await bridge.context.close();
  });

  test("requestSubmit of a form without a target submits it in place", async () => {
    const bridge = await open("/forms.html");
    await bridge.page.evaluate(() => document.getElementById("here").requestSubmit());
    await waitFor(() => bridge.page.url().includes("/search?q=here"), "the submission");
    assert.deepEqual(await popupRequests(bridge), []);
    await bridge.context.close();
  });
});

describe("window.open", () => {
  const cases = [
    { what: "an http URL without a target", call: (o) => [`${o}/target.html`], reported: "/target.html" },
    { what: "a relative URL with target _blank", call: () => ["target.html?x=1", "_blank"], reported: "/target.html?x=1" },
    { what: "a relative URL under a base address", path: "/based.html", call: () => ["target.html?x=2"],
      reported: "/sub/dir/target.html?x=2" },
    { what: "a relative URL that a local popup pattern matches once resolved", call: () => ["local.html"], opens: true },
    { what: "no arguments (about:blank)", call: () => [], opens: true },
    { what: "a URL that a local popup pattern matches", call: (o) => [`${o}/local.html`], opens: true },
    { what: "target _self", call: () => ["/target.html", "_self"], navigates: true },
    { what: "a target that names an iframe", call: () => ["/target.html", "inner"], frame: true },
  ];
  for (const c of cases) {
    test(`${c.what}`, async () => {
      const bridge = await open(c.path ?? "/links.html");
      const args = c.call(suite.server.origin);
      const result = bridge.page.evaluate((a) => window.open(...a) === null, args);
      if (c.reported) {
        assert.equal(await result, true, "window.open returns null");
        assert.deepEqual(await popupRequests(bridge), [[suite.server.url(c.reported), "window-open"]]);
        assert.deepEqual(localQuestions(bridge), [suite.server.url(c.reported)]);
        assert.equal(bridge.opened.length, 0);
      } else {
        if (!c.navigates) {
          assert.equal(await result, false, "window.open returns a window");
        }
        await outcome(bridge, c.opens ? "opens" : c.navigates ? "navigates" : "frame navigates");
        assert.deepEqual(await popupRequests(bridge), []);
      }
      await bridge.context.close();
    });
  }
});
