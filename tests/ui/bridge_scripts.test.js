// The bridge script that defines window.nodvane.invoke in the window, shared by the Linux and
// macOS hosts, runs in a bare JavaScript context against a fake message channel: the call that
// reaches the host and the way an answer comes back to the page.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");
const { rootMarkerScript } = require("./root_marker_script");

const ROOT = path.resolve(__dirname, "..", "..");

// The script is the raw string literal R"JS(...)JS" in the host's source file.
function bridgeScript(relativePath) {
  const source = fs.readFileSync(path.join(ROOT, relativePath), "utf8");
  const match = source.match(/R"JS\(([\s\S]*?)\)JS"/);
  assert.ok(match, `no bridge script in ${relativePath}`);
  return match[1];
}

// Every host injects the one script of core/shell/bridge_script.hpp; it posts the call as one
// JSON text, which the host reads as it is.
const HOSTS = [{ name: "bridge", file: "core/shell/bridge_script.hpp", received: (posted) => posted }];

test("both hosts inject the shared bridge script and carry no copy of their own", () => {
  for (const file of ["platform/linux/shell/page_bridge.cpp", "platform/macos/shell/page_bridge.mm"]) {
    const source = fs.readFileSync(path.join(ROOT, file), "utf8");
    assert.match(source, /#include "core\/shell\/bridge_script\.hpp"/, file);
    assert.match(source, /kBridgeScript/, file);
    assert.doesNotMatch(source, /R"JS\(/, file);
  }
});

// Runs a host's script in a fresh context whose channel answers with `answer(callText)`. With
// `announced`, the host also offers the announcement handler, whose messages are kept there.
function load(host, answer, announced = null) {
  const calls = [];
  const window = {
    webkit: {
      messageHandlers: {
        ...(announced === null
          ? {}
          : {
              nodvaneAnnounce: {
                postMessage(text) {
                  if (announced.broken) throw new Error("handler gone");
                  announced.push(text);
                },
              },
            }),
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
  vm.runInNewContext(bridgeScript(host.file), { window, JSON, Object, String, Promise, Array });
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

  test(`${host.name}: arguments JSON cannot carry go out as the reason alone`, async () => {
    const { nodvane, calls } = load(host, () => '{"ok":null}');
    const cyclic = { name: "loop" };
    cyclic.self = cyclic;
    const nested = (levels) => {
      let value = [];
      for (let i = 1; i < levels; i++) {
        value = [value];
      }
      return value;
    };
    class Point {}
    const cases = [
      [() => 1, { refused: "type" }],
      [{ config: { f() {} } }, { refused: "type" }],
      [10n, { refused: "type" }],
      [{ config: { interval_secs: 5n } }, { refused: "type" }],
      [cyclic, { refused: "type" }],
      [Symbol("x"), { refused: "type" }],
      [new Point(), { refused: "type" }],
      [{ get boom() { throw new Error("getter"); } }, { refused: "type" }],
      [nested(129), { refused: "depth" }],
      [{ config: nested(1000000) }, { refused: "depth" }],
      [nested(128), { args: nested(128) }],
      // What JSON itself turns into data stays accepted: shared (not cyclic) objects, dates.
      [{ a: cyclic.name, b: [1, 2], c: [1, 2], when: new Date(0), gone: undefined }, { args: { a: "loop", b: [1, 2], c: [1, 2], when: "1970-01-01T00:00:00.000Z" } }],
    ];
    for (const [args] of cases) {
      await nodvane.invoke("set_config", args);
    }
    assert.deepEqual(
      calls.map((text) => JSON.parse(text)),
      cases.map(([, sent]) => ({ cmd: "set_config", ...sent })),
    );
  });

  test(`${host.name}: a failing channel or name rejects with a string`, async () => {
    const { nodvane } = load(host, () => {
      throw new Error("channel closed");
    });
    await assert.rejects(nodvane.invoke("get_config"), (error) => {
      assert.equal(error, "Error: channel closed");
      return true;
    });
    await assert.rejects(nodvane.invoke(Symbol("get_config")), (error) => {
      assert.equal(typeof error, "string");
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

  // Announcements go to the host only where it offers to speak them; elsewhere the page must see
  // that there is no announce and use its own live region.
  test(`${host.name}: announce exists only where the host speaks, and hands over text alone`, async () => {
    assert.equal(load(host, () => '{"ok":null}').nodvane.announce, undefined);

    const announced = [];
    const { nodvane, calls } = load(host, () => '{"ok":null}', announced);
    assert.equal(nodvane.announce("Active. Keeping you present."), undefined);
    nodvane.announce(42);
    nodvane.announce({ toString: () => "Key reset to F15" });
    assert.deepEqual(announced, ["Active. Keeping you present.", "42", "Key reset to F15"]);
    assert.deepEqual(calls, [], "announcements are no commands");

    // A handler that throws leaves the page running and the bridge usable.
    announced.broken = true;
    assert.doesNotThrow(() => nodvane.announce("lost"));
    await nodvane.invoke("get_config");
    assert.equal(calls.length, 1);
  });
}

// The scripts that mark the root element before the page's script runs: one frame for every host,
// in core/shell/root_marker_script.hpp, with the attributes put in as one JSON object by
// root_marker_script() (rootMarkerScript here). It must work whether or not the parser has made
// the root element yet when it runs.

// The source that asks for a root marker script with these attributes, each value an expression.
function marksWith(file, attributes) {
  const source = fs.readFileSync(path.join(ROOT, file), "utf8");
  const pairs = attributes.map(([name, value]) => `\\{"${name}", ${value.replace(/[()]/g, "\\$&")}\\}`);
  assert.match(source, new RegExp(`root_marker_script\\(\\{\\s*${pairs.join(",\\s*")}\\s*\\}\\)`), file);
  assert.doesNotMatch(source, /MutationObserver/, `${file} carries no copy of the script`);
}

// The Linux host's second document-start script names the platform and the session's input route
// on the root element, from which the page words its permission help.
const ROUTES = ["x11", "portal", "virtual-keyboard", "none", "unknown"];

test("linux: the host marks the platform and the input route with the shared script", () => {
  marksWith("platform/linux/shell/page_bridge.cpp", [
    ["data-platform", '"linux"'],
    ["data-input-route", "input_route_name()"],
  ]);
});

function platformScript(route) {
  return rootMarkerScript({ "data-platform": "linux", "data-input-route": route });
}

function fakeRoot() {
  const attributes = {};
  return { attributes, setAttribute: (name, value) => (attributes[name] = String(value)) };
}

// A MutationObserver for a script that waits for `document`'s root element: it may watch only the
// document's children, and each observer made is kept, with its callback and whether it watches.
function watchingFor(document) {
  const observers = [];
  const MutationObserver = class {
    constructor(callback) {
      this.callback = callback;
      this.connected = false;
      observers.push(this);
    }
    observe(target, options) {
      assert.equal(target, document);
      assert.deepEqual({ ...options }, { childList: true });
      this.connected = true;
    }
    disconnect() {
      this.connected = false;
    }
  };
  return { observers, MutationObserver };
}

test("linux: platform and route are on the root element when the script runs after it exists", () => {
  for (const route of ROUTES) {
    const root = fakeRoot();
    const observers = [];
    const MutationObserver = class {
      constructor() {
        observers.push(this);
      }
    };
    vm.runInNewContext(platformScript(route), { document: { documentElement: root }, MutationObserver });
    assert.deepEqual(root.attributes, { "data-platform": "linux", "data-input-route": route }, route);
    assert.equal(observers.length, 0, "nothing left watching the document");
  }
});

test("linux: platform and route are set as soon as the root element is inserted", () => {
  const document = { documentElement: null };
  const { observers, MutationObserver } = watchingFor(document);
  vm.runInNewContext(platformScript("portal"), { document, MutationObserver });
  assert.equal(observers.length, 1);
  assert.equal(observers[0].connected, true);

  observers[0].callback([], observers[0]); // a doctype, say: still no root element
  assert.equal(observers[0].connected, true);
  const root = fakeRoot();
  document.documentElement = root;
  observers[0].callback([], observers[0]);
  assert.deepEqual(root.attributes, { "data-platform": "linux", "data-input-route": "portal" });
  assert.equal(observers[0].connected, false, "the observer stops once the root is marked");
});

// The default key's script: one for every host, core/shell/default_key_script.cpp, which marks
// the root element with the name of the system's default key.
test("the default key's script marks the root element with the shared script", () => {
  marksWith("core/shell/default_key_script.cpp", [["data-default-key", "default_key_name()"]]);
});

function defaultKeyScript(name) {
  return rootMarkerScript({ "data-default-key": name });
}

test("both hosts inject the shared default key script", () => {
  for (const file of ["platform/linux/shell/page_bridge.cpp", "platform/macos/shell/page_bridge.mm"]) {
    const source = fs.readFileSync(path.join(ROOT, file), "utf8");
    assert.match(source, /#include "core\/shell\/default_key_script\.hpp"/, file);
    assert.match(source, /default_key_script\(\)/, file);
  }
});

test("the default key is on the root element, whether it exists yet or is inserted later", () => {
  for (const name of ["F15", "F18", 'F"1\\8']) {
    const root = fakeRoot();
    vm.runInNewContext(defaultKeyScript(name), {
      document: { documentElement: root },
      MutationObserver: class {
        constructor() {
          assert.fail("nothing to watch when the root element exists");
        }
      },
    });
    assert.deepEqual(root.attributes, { "data-default-key": name });
  }

  const document = { documentElement: null };
  const { observers, MutationObserver } = watchingFor(document);
  vm.runInNewContext(defaultKeyScript("F18"), { document, MutationObserver });
  assert.equal(observers.length, 1);
  observers[0].callback([], observers[0]);
  assert.equal(observers[0].connected, true, "still waiting while there is no root element");
  const root = fakeRoot();
  document.documentElement = root;
  observers[0].callback([], observers[0]);
  assert.deepEqual(root.attributes, { "data-default-key": "F18" });
  assert.equal(observers[0].connected, false, "the observer stops once the root is marked");
});
