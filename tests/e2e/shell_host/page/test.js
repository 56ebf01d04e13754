// Exercises the shell from inside the page and reports every finding through the bridge. The
// test program (shell_host_test.cpp) compares the report with what it expects.
"use strict";

const checks = [];
function check(name, ok, detail) {
  checks.push({ name, ok: Boolean(ok), detail: JSON.stringify(detail) ?? "undefined" });
}
// Objects compare regardless of key order: the core's JSON objects keep their keys sorted.
function canonical(value) {
  if (Array.isArray(value)) {
    return value.map(canonical);
  }
  if (value !== null && typeof value === "object") {
    return Object.fromEntries(Object.keys(value).sort().map((key) => [key, canonical(value[key])]));
  }
  return value;
}
const same = (a, b) => JSON.stringify(canonical(a)) === JSON.stringify(canonical(b));
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
async function settle(promise) {
  try {
    return { resolved: await promise };
  } catch (error) {
    return { rejected: error };
  }
}

// A call that never settles is a failure of its own, not a hung test.
function settleWithin(promise, ms = 2000) {
  return Promise.race([settle(promise), sleep(ms).then(() => ({ pending: ms }))]);
}

async function commandChecks(fixture) {
  const changed = { ...fixture, enabled: true, note: "ändert ✓" };
  const missingConfig =
    "invalid args `config` for command `set_config`: command set_config missing required key config";
  const cases = [
    ["get_config", undefined, { resolved: fixture }],
    ["get_config", { ignored: 1 }, { resolved: fixture }],
    ["set_config", { config: changed }, { resolved: changed }],
    ["set_config", {}, { rejected: missingConfig }],
    ["input_permission_granted", undefined, { resolved: true }],
    ["request_input_permission", undefined, { resolved: false }],
    ["open_permission_settings", undefined, { resolved: null }],
    ["nope", undefined, { rejected: "Command nope not found" }],
    ["get_Config", undefined, { rejected: "Command get_Config not found" }],
    ["echo", undefined, { resolved: {} }],
    ["echo", null, { resolved: null }],
    ["echo", { list: [1, "x", null, 2.5], text: "Zürich ✓" }, { resolved: { list: [1, "x", null, 2.5], text: "Zürich ✓" } }],
  ];
  for (const [cmd, args, expected] of cases) {
    const outcome = await settle(args === undefined ? window.nodvane.invoke(cmd) : window.nodvane.invoke(cmd, args));
    check(`invoke ${cmd} ${JSON.stringify(args)}`, same(outcome, expected), outcome);
  }
  const rejection = await settle(window.nodvane.invoke("nope"));
  check("a rejection is the plain error string", typeof rejection.rejected === "string", typeof rejection.rejected);
}

// Values that JSON cannot carry, or that nest too deeply. Commands without arguments ignore them,
// an unknown name is still reported as unknown, and a command that reads them rejects with a
// string.
async function argumentChecks(fixture) {
  const notJson = "the arguments cannot be converted to JSON";
  const tooDeep = "the arguments are nested deeper than 128 levels";
  const setConfig = "invalid args `config` for command `set_config`: ";
  const cyclic = { name: "loop" };
  cyclic.self = cyclic;
  const nestedArrays = (levels) => {
    let value = [];
    for (let i = 1; i < levels; i++) {
      value = [value];
    }
    return value;
  };
  const garbage = [
    ["a function", () => 1, notJson],
    ["a DOM node", document.body, notJson],
    ["a cyclic value", cyclic, notJson],
    ["a BigInt", 10n, notJson],
    ["a config holding a function", { config: { enabled: true, f() {} } }, notJson],
    ["a config holding a BigInt", { config: { interval_secs: 5n } }, notJson],
    ["a config 129 levels deep", { config: nestedArrays(128) }, tooDeep],
    ["a config 200000 levels deep", { config: nestedArrays(200000) }, tooDeep],
  ];
  for (const [what, args, reason] of garbage) {
    const expectations = [
      ["get_config", { resolved: fixture }],
      ["input_permission_granted", { resolved: true }],
      ["open_permission_settings", { resolved: null }],
      ["nope", { rejected: "Command nope not found" }],
      ["set_config", { rejected: setConfig + reason }],
    ];
    for (const [cmd, expected] of expectations) {
      const outcome = await settleWithin(window.nodvane.invoke(cmd, args));
      check(`invoke ${cmd} with ${what}`, same(outcome, expected), outcome.rejected instanceof Error ? String(outcome.rejected) : outcome);
    }
  }
  const deepest = nestedArrays(128);
  const echoed = await settleWithin(window.nodvane.invoke("echo", deepest));
  check("arguments 128 levels deep arrive whole", same(echoed, { resolved: deepest }), Object.keys(echoed));
  const refused = await settleWithin(window.nodvane.invoke("echo", [deepest]));
  check("arguments 129 levels deep are refused", same(refused, { rejected: tooDeep }), refused);
  const symbolName = await settleWithin(window.nodvane.invoke(Symbol("get_config")));
  check("a name that is no string rejects with a string", typeof symbolName.rejected === "string", String(symbolName.rejected));
}

async function orderChecks() {
  const finished = [];
  const slow = window.nodvane.invoke("slow").then((value) => finished.push(value));
  const quick = window.nodvane.invoke("quick").then((value) => finished.push(value));
  await Promise.all([slow, quick]);
  check("answers come in call order", same(finished, ["slow", "quick"]), finished);

  const answered = [];
  const calls = [];
  for (let i = 0; i < 25; i++) {
    calls.push(window.nodvane.invoke("echo", { i }).then((value) => answered.push(value.i)));
  }
  await Promise.all(calls);
  check("each of many calls answered once, in order", same(answered, [...Array(25).keys()]), answered);
}

function imageLoads(src) {
  return new Promise((resolve) => {
    const image = new Image();
    image.onload = () => resolve(true);
    image.onerror = () => resolve(false);
    image.src = src;
  });
}

async function policyChecks() {
  check("the bridge exists before the page's first script", window.early.bridgeType === "function", window.early.bridgeType);
  // Linux's default key; on macOS F15 is a brightness key and the default is F18.
  check("the default key is on the root element before the page's first script", window.early.defaultKey === "F15", window.early.defaultKey);
  check("an inline script is refused", window.inlineScriptRan === undefined, window.inlineScriptRan);
  const inlineWidth = getComputedStyle(document.getElementById("inline-style")).width;
  check("an inline style attribute is refused", inlineWidth !== "123px", inlineWidth);
  const sheetWidth = getComputedStyle(document.getElementById("styled")).width;
  check("the page's own style sheet applies", sheetWidth === "77px", sheetWidth);

  let evalRan = false;
  try {
    evalRan = eval("true");
  } catch (error) {
    evalRan = false;
  }
  check("eval is refused", evalRan === false, evalRan);

  const foreignFetch = await settle(fetch("https://example.com/"));
  check("a fetch to another origin fails", "rejected" in foreignFetch, Object.keys(foreignFetch));
  const pixel =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=";
  check("a data: image loads", await imageLoads(pixel), pixel);
  check("an image from another origin is refused", !(await imageLoads("https://example.com/x.png")), "loaded");
  check("the page is a secure context", window.isSecureContext === true, window.isSecureContext);
  check("scripts cannot open windows", window.open("/second.html") === null, "opened");

  await sleep(100);  // violation events are dispatched asynchronously
  const seen = window.early.violations;
  for (const directive of ["script-src-elem", "style-src-attr", "script-src", "connect-src", "img-src"]) {
    check(`the policy reports ${directive}`, seen.includes(directive), seen);
  }
}

async function resourceChecks() {
  const types = {
    "/index.html": "text/html; charset=utf-8",
    "/test.js": "text/javascript; charset=utf-8",
    "/styles.css": "text/css; charset=utf-8",
    "/config.json": "application/json; charset=utf-8",
  };
  for (const [path, type] of Object.entries(types)) {
    const response = await fetch(path);
    const got = [response.status, response.headers.get("content-type")];
    check(`${path} is served as ${type}`, same(got, [200, type]), got);
  }
  const root = await fetch("/");
  check("/ serves the document", root.status === 200 && (await root.text()).includes("test.js"), root.status);
  const missing = await fetch("/missing.txt");
  check("an unknown path is a 404", missing.status === 404, missing.status);
  return {
    page: (await fetch("/index.html")).headers.get("content-security-policy"),
    not_found: missing.headers.get("content-security-policy"),
  };
}

// The page needs no 3D drawing, sound or video, and nothing it links to is ever saved.
async function webViewChecks() {
  const contexts = ["webgl", "webgl2", "experimental-webgl"].map((kind) => document.createElement("canvas").getContext(kind));
  check("WebGL is unavailable", contexts.every((context) => context === null), contexts.map(String));
  const audio = [typeof window.AudioContext, typeof window.webkitAudioContext, typeof window.OfflineAudioContext];
  check("WebAudio is unavailable", audio.every((type) => type === "undefined"), audio);
  // With media playback off, WebKit makes <video> and <audio> unknown elements.
  const players = ["video", "audio"].map((tag) => Object.prototype.toString.call(document.createElement(tag)));
  check("media playback is unavailable", players.every((kind) => kind === "[object HTMLUnknownElement]"), players);

  const link = document.createElement("a");
  link.href = "/config.json";
  link.download = "nodvane-download-probe.json";
  document.body.append(link);
  link.click();
  link.remove();
  await sleep(1000);  // the shell test sees the download's end
}

async function navigationChecks() {
  const before = location.href;
  location.href = "https://example.com/";
  await sleep(1500);
  check("navigation to another origin is refused", location.href === before, location.href);
  location.href = "nodvane://elsewhere/index.html";
  await sleep(1500);
  check("navigation to another host of the scheme is refused", location.href === before, location.href);
}

async function run() {
  const fixture = await (await fetch("/config.json")).json();
  await policyChecks();
  await commandChecks(fixture);
  await argumentChecks(fixture);
  await orderChecks();
  const policy = await resourceChecks();
  await webViewChecks();
  await navigationChecks();
  await window.nodvane.invoke("report", {
    checks,
    policy,
    viewport: { width: window.innerWidth, height: window.innerHeight },
  });
  // The last step: a same-origin navigation is allowed and the next page gets the bridge again.
  location.href = "/second.html";
}

run().catch((error) => window.nodvane.invoke("report", { checks, crash: String(error && error.stack || error) }));
