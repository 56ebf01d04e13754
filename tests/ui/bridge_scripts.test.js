// The bridge scripts that define window.nodvane.invoke in the window, one per shell host, run in
// a bare JavaScript context against a fake message channel: the call that reaches the host and
// the way an answer comes back to the page must be the same on Linux and on macOS.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const ROOT = path.resolve(__dirname, "..", "..");

// The script is the raw string literal R"JS(...)JS" in the host's source file.
function bridgeScript(relativePath) {
  const source = fs.readFileSync(path.join(ROOT, relativePath), "utf8");
  const match = source.match(/R"JS\(([\s\S]*?)\)JS"/);
  assert.ok(match, `no bridge script in ${relativePath}`);
  return match[1];
}

const HOSTS = [
  // WebKitGTK hands the posted value to the host as JSON (jsc_value_to_json).
  { name: "linux", file: "platform/linux/shell/page_bridge.cpp", received: (posted) => JSON.stringify(posted) },
  // WKWebView hands over the posted string itself.
  { name: "macos", file: "platform/macos/shell/page_bridge.mm", received: (posted) => posted },
];

// Runs a host's script in a fresh context whose channel answers with `answer(callText)`.
function load(host, answer) {
  const calls = [];
  const window = {
    webkit: {
      messageHandlers: {
        nodvane: {
          postMessage(posted) {
            const text = host.received(posted);
            calls.push(text);
            return Promise.resolve(answer(text));
          },
        },
      },
    },
  };
  vm.runInNewContext(bridgeScript(host.file), { window, JSON, Object, String, Promise });
  return { window, nodvane: window.nodvane, calls };
}

for (const host of HOSTS) {
  test(`${host.name}: a call reaches the host as {cmd, args} JSON`, async () => {
    const { nodvane, calls } = load(host, () => '{"ok":null}');
    await nodvane.invoke("get_config");
    await nodvane.invoke("set_config", { config: { enabled: true, interval_secs: 240, theme: "dark" } });
    await nodvane.invoke(7, []);
    assert.deepEqual(calls.map((text) => JSON.parse(text)), [
      { cmd: "get_config" },
      { cmd: "set_config", args: { config: { enabled: true, interval_secs: 240, theme: "dark" } } },
      { cmd: "7", args: [] },
    ]);
    // Whole numbers stay whole numbers on their way to the core.
    assert.match(calls[1], /"interval_secs":240[,}]/);
  });

  test(`${host.name}: an answer resolves with its value, an error rejects with its text`, async () => {
    const { nodvane } = load(host, (text) =>
      JSON.parse(text).cmd === "bad"
        ? '{"err":"invalid args `config`: missing field `key`"}'
        : '{"ok":{"enabled":false,"key":{"key":"F15","modifiers":[]}}}');
    assert.deepEqual(await nodvane.invoke("get_config"), {
      enabled: false,
      key: { key: "F15", modifiers: [] },
    });
    await assert.rejects(nodvane.invoke("bad", {}), (error) => {
      assert.equal(error, "invalid args `config`: missing field `key`");
      return true;
    });
  });

  test(`${host.name}: the bridge object cannot be replaced or changed by the page`, () => {
    const { window, nodvane } = load(host, () => '{"ok":null}');
    const property = Object.getOwnPropertyDescriptor(window, "nodvane");
    assert.equal(property.writable, false);
    assert.equal(property.configurable, false);
    assert.ok(Object.isFrozen(nodvane));
    assert.equal(typeof nodvane.invoke, "function");
  });
}
