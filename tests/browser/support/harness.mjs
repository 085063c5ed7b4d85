// Test equipment for the page scripts: Debian's chromium driven by playwright-core, pages from a local HTTP
// server, recording stand-ins of the native functions and the scripts injected in the renderer's order.
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import http from "node:http";
import path from "node:path";
import { after, before } from "node:test";
import { fileURLToPath } from "node:url";

import { chromium } from "playwright-core";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "../../..");

export function readFixture(name) {
  return JSON.parse(readFileSync(path.join(root, "tests/fixtures/page_bridge", name), "utf8"));
}
export const nativeFunctions = readFixture("native_functions.json");

function readScript(file) {
  return readFileSync(path.join(root, "src/renderer/scripts", file), "utf8");
}
export const scripts = {
  cookieHook: readScript("cookie_hook.js"),
  clipboardHook: readScript("clipboard_hook.js"),
  zoomWheelHook: readScript("zoom_wheel_hook.js"),
  popupInterception: readScript("popup_interception.js"),
  vdiWebView: readScript("vdi_webview.js"),
  closeUnbridgedPage: readScript("close_unbridged_page.js"),
};
const stubSource = readFileSync(path.join(here, "native_stubs.js"), "utf8");

// The chromium on PATH, or the one NUV_CHROMIUM names.
function chromiumPath() {
  if (process.env.NUV_CHROMIUM) {
    return process.env.NUV_CHROMIUM;
  }
  for (const name of ["chromium", "chromium-browser"]) {
    try {
      return execFileSync("which", [name], { encoding: "utf8" }).trim();
    } catch {
      // Not this name.
    }
  }
  throw new Error("chromium not found on PATH (set NUV_CHROMIUM)");
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    // The machines' network is closed: Chromium's own background connections would only fail.
    args: [
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}

// An HTTP server on 127.0.0.1 with a page per path; every request it receives is kept in `requests`.
export async function startServer(pages) {
  const requests = [];
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    requests.push({ method: req.method, path: url.pathname, search: url.search });
    const page = pages[url.pathname];
    res.writeHead(page === undefined ? 404 : 200, { "Content-Type": "text/html; charset=utf-8" });
    res.end(page === undefined ? "<title>not found</title>" : page);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {
    origin,
    requests,
    url: (p) => origin + p,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// One browser and one server with `pages` for the tests of a file: started before its first test, ended after
// its last. Their fields are set once the file's tests run.
export function suiteSetUp(pages) {
  const suite = { browser: null, server: null };
  before(async () => {
    suite.browser = await launchBrowser();
    suite.server = await startServer(pages);
  });
  after(async () => {
    await suite.browser?.close();
    await suite.server?.close();
  });
  return suite;
}

// Runs a script text as the renderer's ExecuteJavaScript does: a script of its own in the global scope
// (Playwright wraps init scripts in a function). `where` picks the frames that get it.
function injected(text, where) {
  const condition = where === "main" ? "window === window.top" : where === "sub" ? "window !== window.top" : "true";
  return `if (${condition}) { (0, eval)(${JSON.stringify(text)}); }`;
}

// A browser context whose frames get what the renderer gives them, in its order: in every frame the marker
// object, the two popup functions and the popup script; in the main frame then the seven functions, the
// cookie hook, the clipboard hook (when enabled), the zoom-wheel hook and the bridge script. Options:
// clipboard (default true), localPopupPatterns (default none), bridgeScript (replaces the built-in one),
// clock (install the browser's fake clock, paused at `clock` milliseconds since 1970).
// Returns { context, page, calls, callsOf(name), flush() }; `calls` are the recorded native calls.
export async function bridgedContext(browser, options = {}) {
  const context = await browser.newContext();
  const calls = [];
  await context.exposeBinding("__kmoRecord", ({ frame }, call) => {
    calls.push({ ...call, frameUrl: frame.url() });
  });
  if (options.clock !== undefined) {
    // Paused a little after its start (it cannot be paused in its past): Date.now() is then `clock` exactly
    // and timers fire only as the test moves the clock.
    await context.clock.install({ time: options.clock - 1000 });
    await context.clock.pauseAt(options.clock);
  }
  const config = { functions: nativeFunctions, localPopupPatterns: options.localPopupPatterns || [] };
  await context.addInitScript(`window.__kmoStubConfig = ${JSON.stringify(config)};\n${stubSource}\n` +
    "__kmoTest.defineMarker();\n__kmoTest.defineFrameFunctions();");
  await context.addInitScript(injected(scripts.popupInterception, "all"));
  await context.addInitScript("if (window === window.top) { __kmoTest.defineMainFrameFunctions(); }");
  const mainScripts = [scripts.cookieHook];
  if (options.clipboard !== false) {
    mainScripts.push(scripts.clipboardHook);
  }
  mainScripts.push(scripts.zoomWheelHook, options.bridgeScript ?? scripts.vdiWebView);
  for (const text of mainScripts) {
    await context.addInitScript(injected(text, "main"));
  }
  return withRecorder(context, await context.newPage(), calls);
}

// A context whose main frames are not bridged: the marker object and the close script only.
export async function unbridgedContext(browser, before = "") {
  const context = await browser.newContext();
  const config = { functions: nativeFunctions, localPopupPatterns: [] };
  await context.addInitScript(`window.__kmoStubConfig = ${JSON.stringify(config)};\n${stubSource}\n` +
    "__kmoTest.defineMarker();");
  if (before) {
    await context.addInitScript(injected(before, "main"));
  }
  await context.addInitScript(injected(scripts.closeUnbridgedPage, "main"));
  return withRecorder(context, await context.newPage(), []);
}

function withRecorder(context, page, calls) {
  return {
    context,
    page,
    calls,
    callsOf: (name) => calls.filter((c) => c.name === name),
    // Waits until every binding call that the page made so far has reached the test: binding calls arrive
    // in order, so a last one made now comes after them.
    async flush() {
      await page.evaluate(() => window.__kmoRecord({ name: "__flush", args: [] }));
      const index = calls.findLastIndex((c) => c.name === "__flush");
      calls.splice(index, 1);
    },
  };
}

// Polls until `probe` gives a truthy value; fails after `timeoutMs`.
export async function waitFor(probe, what, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) {
      return value;
    }
    if (Date.now() > deadline) {
      throw new Error(`timed out waiting for ${what}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}
