// Shared fixture of the page tests: the ui/ folder served from 127.0.0.1 under the app's content
// security policy, the real core behind nodvane-dispatch (one per page, in a temporary home), and
// headless Chromium with window.nodvane.invoke forwarded to that core.
"use strict";

const assert = require("node:assert/strict");
const { spawn, spawnSync } = require("node:child_process");
const fs = require("node:fs");
const http = require("node:http");
const os = require("node:os");
const path = require("node:path");
const readline = require("node:readline");
const { chromium } = require("playwright-core");
const { rootMarkerScript } = require("./root_marker_script");

const ROOT = path.resolve(__dirname, "../..");
const UI_DIR = path.join(ROOT, "ui");
const DISPATCH = process.env.NODVANE_DISPATCH || path.join(ROOT, "build/tools/nodvane-dispatch");
const SCREENSHOT_DIR = process.env.NODVANE_SCREENSHOT_DIR || path.join(ROOT, "build/ui-screenshots");
const CSP =
  "default-src 'self'; script-src 'self'; style-src 'self'; font-src 'self'; img-src 'self' data:";
const CHROMIUM_FLAGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--disable-quic",
];
const CONTENT_TYPES = {
  ".html": "text/html; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".png": "image/png",
  ".woff2": "font/woff2",
};

// 2024-01-01 is a Monday; the pages run in UTC, so these are the page's local times.
function at(weekday, hhmm) {
  const [h, m] = hhmm.split(":").map(Number);
  return Date.UTC(2024, 0, 1 + weekday, h, m, 0);
}

// The key the core's default settings name, asked once of a fresh core: it differs by system
// (F15, F18 on macOS), and the shells name it to the page as data-default-key.
let defaultKeyOfCore = null;
function coreDefaultKey() {
  if (defaultKeyOfCore !== null) return defaultKeyOfCore;
  assert.ok(fs.existsSync(DISPATCH), `nodvane-dispatch not found at ${DISPATCH}`);
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "nodvane-ui-default-"));
  try {
    const run = spawnSync(DISPATCH, ["--trusted=yes"], {
      input: JSON.stringify({ cmd: "get_config" }) + "\n",
      env: { ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, ".config") },
      encoding: "utf8",
    });
    assert.equal(run.status, 0, `nodvane-dispatch ended with ${run.status}: ${run.stderr}`);
    const { key } = JSON.parse(run.stdout.split("\n")[0]).ok.key;
    assert.match(key, /^F\d+$/, "the default key is a function key");
    defaultKeyOfCore = key;
    return key;
  } finally {
    fs.rmSync(home, { recursive: true, force: true });
  }
}

function defaultConfig() {
  const day = (enabled) => ({ enabled, start_hour: 9, start_min: 0, end_hour: 17, end_min: 0 });
  return {
    enabled: false,
    key: { key: coreDefaultKey(), modifiers: [] },
    days: [true, true, true, true, true, false, false].map(day),
    interval_secs: 240,
    open_on_startup: false,
    theme: "auto",
  };
}

// A static server for ui/ that answers like the app's own scheme: the policy header on every
// response, nothing outside ui/. Every request is recorded so tests can see failing loads.
async function startServer() {
  const requests = [];
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    // Chromium asks for a site icon on its own; the page names none, so answer with nothing.
    if (url.pathname === "/favicon.ico") {
      res.writeHead(204);
      res.end();
      return;
    }
    const rel = url.pathname === "/" ? "index.html" : decodeURIComponent(url.pathname.slice(1));
    const file = path.resolve(UI_DIR, rel);
    const inside = file.startsWith(UI_DIR + path.sep);
    const type = CONTENT_TYPES[path.extname(file)];
    if (!inside || !type || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      requests.push({ path: url.pathname, status: 404 });
      res.writeHead(404, { "Content-Security-Policy": CSP });
      res.end();
      return;
    }
    requests.push({ path: url.pathname, status: 200 });
    res.writeHead(200, {
      "Content-Type": type,
      "Content-Security-Policy": CSP,
      "X-Content-Type-Options": "nosniff",
      "Cache-Control": "no-store",
    });
    fs.createReadStream(file).pipe(res);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    requests,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// One nodvane-dispatch process: one JSON line per command in, one answer line out, in order.
class Dispatch {
  constructor({ home, trusted, args = [] }) {
    assert.ok(fs.existsSync(DISPATCH), `nodvane-dispatch not found at ${DISPATCH}`);
    this.proc = spawn(DISPATCH, [`--trusted=${trusted ? "yes" : "no"}`, ...args], {
      env: { ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, ".config") },
      stdio: ["pipe", "pipe", "inherit"],
    });
    this.waiting = [];
    this.exited = new Promise((resolve) => this.proc.once("exit", resolve));
    readline.createInterface({ input: this.proc.stdout }).on("line", (line) => {
      const next = this.waiting.shift();
      if (next) next.resolve(JSON.parse(line));
    });
    this.proc.once("exit", (code) => {
      for (const w of this.waiting.splice(0)) w.reject(new Error(`nodvane-dispatch exited (${code})`));
    });
  }

  call(cmd, args) {
    return new Promise((resolve, reject) => {
      this.waiting.push({ resolve, reject });
      this.proc.stdin.write(JSON.stringify({ cmd, args }) + "\n");
    });
  }

  async close() {
    this.proc.stdin.end();
    await this.exited;
  }
}

function launchBrowser() {
  return chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    chromiumSandbox: false,
    args: CHROMIUM_FLAGS,
  });
}

// An answer to get_presence_report: the core's fields, null until the first press (the route as
// an older core gave it; the core of this tree names the route as it stands), the grant held, with
// `fields` laid over them.
function presenceReport(fields = {}) {
  return {
    route: null,
    grant: "held",
    seconds_since_press: null,
    seconds_since_input: null,
    result: null,
    not_counted_in_a_row: 0,
    reason: null,
    ...fields,
  };
}

// The routes the core can be made to take, by the names the Linux shell uses.
const CORE_ROUTES = ["x11", "portal", "virtual-keyboard", "none"];

function coreArgs(platform, route, dispatchArgs = []) {
  if (platform !== "linux" || dispatchArgs.some((arg) => arg.startsWith("--route="))) return dispatchArgs;
  return [`--route=${CORE_ROUTES.includes(route) ? route : "x11"}`, ...dispatchArgs];
}

// Opens the page against a fresh core.
//   time:    page clock (ms since epoch), installed and paused there (half a second in)
//   config:  settings file written before the core starts (object or raw text); none: defaults
//   trusted: the core's trust answer
//   fail:    (cmd, args) => true to make that call fail before it reaches the core, or a text to
//            fail it with that error text (an older core's "Command ... not found", say)
//   answer:  (cmd, args) => a value to answer that call with instead of the core, or undefined
//            to let the core answer (the system's permission dialog, say, is not the core's, and
//            get_presence_report's verdicts come from presses these tests do not make: build its
//            answers with presenceReport)
//   ready:   wait for the first render (default true)
//   platform: the platform the shell names on the root element ("linux", "macos"); none: unset
//   defaultKey: the system's default key the shell names on the root element (data-default-key);
//            none: unset, as in a plain browser
//   route:   the input route the Linux shell names on the root element ("x11", "portal", ...);
//            none: unset. On Linux the core is made to take the same route (x11 for a name it
//            has no route for), so that its press report, which the page also reads, agrees
//            with the shell wherever the tests run
//   dispatchArgs: more options for nodvane-dispatch, such as ["--presence", "--route=x11"] for a
//            core that really presses in the session the test runs in
//   announce: true for a host that speaks for the page: window.nodvane.announce is defined and
//            keeps each text it is given (read them with announced())
async function openPage(browser, server, options = {}) {
  // What is open so far is closed again when opening fails part-way: a core left running would
  // keep the test process alive after its tests have ended.
  const opened = [];
  try {
    return await openPageInto(opened, browser, server, options);
  } catch (err) {
    for (const close of opened.reverse()) await close().catch(() => {});
    throw err;
  }
}

async function openPageInto(opened, browser, server, options) {
  const {
    time = at(0, "10:00"),
    config,
    trusted = true,
    fail,
    answer,
    ready = true,
    platform,
    route,
    defaultKey,
    dispatchArgs,
    announce = false,
  } = options;
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "nodvane-ui-"));
  const configDir = path.join(home, ".config", "com.nodvane.app");
  const configFile = path.join(configDir, "config.json");
  if (config !== undefined) {
    fs.mkdirSync(configDir, { recursive: true });
    fs.writeFileSync(configFile, typeof config === "string" ? config : JSON.stringify(config, null, 2));
  }
  opened.push(async () => fs.rmSync(home, { recursive: true, force: true }));
  const dispatch = new Dispatch({ home, trusted, args: coreArgs(platform, route, dispatchArgs) });
  opened.push(() => dispatch.close());
  const context = await browser.newContext({
    timezoneId: "UTC",
    viewport: { width: 440, height: 860 },
  });
  opened.push(() => context.close());
  // The clock is set before the page exists, so the pause lands at exactly half a second in. Set
  // on an open page, the pause fails whenever more than that passes after the install, as it
  // does on a busy machine.
  await context.clock.install({ time });
  await context.clock.pauseAt(time + 500);
  const page = await context.newPage();
  const calls = [];
  const problems = [];
  page.on("pageerror", (err) => problems.push(`page error: ${err.message}`));
  page.on("console", (msg) => {
    if (msg.type() === "error") problems.push(`console: ${msg.text()}`);
  });

  await page.exposeBinding("__nodvaneForward", async (_source, cmd, args) => {
    const call = { cmd, args, settled: false };
    calls.push(call);
    const faked = answer && answer(cmd, args, calls);
    const failure = fail && fail(cmd, args, calls);
    const reply = failure
      ? Promise.resolve({ err: typeof failure === "string" ? failure : "injected failure" })
      : faked !== undefined
        ? Promise.resolve({ ok: faked })
        : dispatch.call(cmd, args);
    call.done = reply.finally(() => (call.settled = true));
    const result = await call.done;
    call.result = result;
    return result;
  });
  await page.addInitScript((hostAnnounces) => {
    const forward = window.__nodvaneForward;
    window.nodvane = {
      invoke: (cmd, args) =>
        forward(cmd, args === undefined ? {} : args).then((r) => ("ok" in r ? r.ok : Promise.reject(r.err))),
    };
    // As a host that speaks for the page does: every text is kept, in order, for the test to read.
    if (hostAnnounces) {
      window.__announced = [];
      window.nodvane.announce = (text) => window.__announced.push(text);
    }
  }, announce === true);
  const shellAttributes = {};
  if (platform !== undefined) shellAttributes["data-platform"] = platform;
  if (route !== undefined) shellAttributes["data-input-route"] = route;
  if (defaultKey !== undefined) shellAttributes["data-default-key"] = defaultKey;
  if (Object.keys(shellAttributes).length > 0) {
    // As the shell does, with the shell's own script: the attributes are on the root element
    // before the page's script runs.
    await page.addInitScript({ content: rootMarkerScript(shellAttributes) });
  }
  await page.goto(server.url + "index.html");

  const handle = {
    page,
    calls,
    problems,
    configFile,
    // Waits until every command in flight has been answered and its completion has run in the
    // page, including the commands those completions start.
    async settle() {
      for (;;) {
        const pending = calls.filter((c) => !c.settled || !c.done);
        await Promise.all(pending.map((c) => c.done));
        await page.evaluate(() => new Promise((resolve) => queueMicrotask(resolve)));
        await page.evaluate(() => 0);
        if (calls.every((c) => c.settled)) return;
      }
    },
    callsOf(cmd) {
      return calls.filter((c) => c.cmd === cmd);
    },
    savedConfigs() {
      return calls.filter((c) => c.cmd === "set_config").map((c) => c.args.config);
    },
    // The texts given to window.nodvane.announce since the last look (page option announce).
    announced() {
      return page.evaluate(() => window.__announced.splice(0));
    },
    readConfigFile() {
      return JSON.parse(fs.readFileSync(configFile, "utf8"));
    },
    async coreConfig() {
      const answer = await dispatch.call("get_config", {});
      return answer.ok;
    },
    // Waits until the page stands still: its faces loaded and every finite animation and
    // transition over (the app fades and slides in on load; buttons and the theme fade their
    // colours). Positions and colours read earlier differ from run to run. Endless animations
    // are left running: they have no end to wait for.
    async settled() {
      await page.evaluate(async () => {
        await document.fonts.ready;
        for (;;) {
          const running = document
            .getAnimations()
            .filter((a) => a.playState !== "finished" && Number.isFinite(a.effect?.getComputedTiming().endTime));
          if (running.length === 0) return;
          await Promise.all(running.map((a) => a.finished.catch(() => {})));
        }
      });
    },
    // Moves the page clock forward, running every timer due on the way, then lets replies land.
    async advance(ms) {
      await page.clock.runFor(ms);
      await handle.settle();
    },
    async close() {
      await context.close();
      await dispatch.close();
      fs.rmSync(home, { recursive: true, force: true });
    },
  };

  if (ready) {
    await page.waitForFunction(() => document.querySelectorAll("#schedule .day-row").length === 7);
  } else {
    await page.waitForFunction(() => document.readyState === "complete");
  }
  await handle.settle();
  if (ready) await handle.settled();
  return handle;
}

// One browser and one server per test file; each test gets its own page and core, closed after
// it, and a page that reported a script error or a policy violation fails its test.
function suite() {
  const { before, after, afterEach } = require("node:test");
  const env = { browser: null, server: null, handles: [] };
  before(async () => {
    env.server = await startServer();
    env.browser = await launchBrowser();
  });
  after(async () => {
    for (const h of env.handles.splice(0)) await h.close();
    if (env.browser) await env.browser.close();
    if (env.server) await env.server.close();
  });
  afterEach(async () => {
    const handles = env.handles.splice(0);
    for (const h of handles) await h.close();
    for (const h of handles) assert.deepEqual(h.problems, [], "the page reported errors");
  });
  env.open = async (options) => {
    const h = await openPage(env.browser, env.server, options);
    env.handles.push(h);
    return h;
  };
  return env;
}

// The role, name and description Chromium computes for the element `selector` finds, as a screen
// reader is given them.
async function accessibleOf(page, selector) {
  const cdp = await page.context().newCDPSession(page);
  try {
    const { root } = await cdp.send("DOM.getDocument", { depth: 0 });
    const { nodeId } = await cdp.send("DOM.querySelector", { nodeId: root.nodeId, selector });
    assert.ok(nodeId, `no element for ${selector}`);
    const { nodes } = await cdp.send("Accessibility.getPartialAXTree", { nodeId, fetchRelatives: false });
    const node = nodes[0];
    return {
      role: node.role?.value ?? "",
      name: node.name?.value ?? "",
      description: node.description?.value ?? "",
    };
  } finally {
    await cdp.detach();
  }
}

async function screenshot(page, name) {
  fs.mkdirSync(SCREENSHOT_DIR, { recursive: true });
  await page.screenshot({ path: path.join(SCREENSHOT_DIR, name + ".png"), animations: "disabled" });
}

// Makes the page believe that its window has or lacks the focus, or is hidden, and sends the
// events a browser sends when that changes.
async function windowState(page, { focused, hidden }) {
  await page.evaluate(
    ({ focused, hidden }) => {
      Object.defineProperty(document, "hasFocus", { value: () => focused, configurable: true });
      Object.defineProperty(document, "hidden", { get: () => hidden, configurable: true });
      window.dispatchEvent(new Event(focused ? "focus" : "blur"));
      document.dispatchEvent(new Event("visibilitychange"));
    },
    { focused, hidden }
  );
}

module.exports = {
  windowState,
  at,
  coreDefaultKey,
  defaultConfig,
  presenceReport,
  openPage,
  startServer,
  launchBrowser,
  suite,
  screenshot,
  accessibleOf,
};
