// Failed commands: a failed start-up read leaves the static page inert; a save that the core took
// but could not write shows the core's reason until a save succeeds; any other failed save keeps
// the edit in the record without re-rendering or telling the user.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { suite, at, defaultConfig, screenshot } = require("./harness");

const env = suite();

async function staticView(page) {
  return page.evaluate(() => ({
    theme: document.documentElement.getAttribute("data-theme"),
    themeText: document.getElementById("theme-icon").textContent + document.getElementById("theme-text").textContent,
    status: document.getElementById("status").className,
    label: document.getElementById("status-label").textContent,
    switchText: document.querySelector("#master .switch__text").textContent,
    checked: document.getElementById("master").getAttribute("aria-checked"),
    keys: document.getElementById("key-chip").childElementCount,
    rows: document.getElementById("schedule").childElementCount,
    perm: document.getElementById("perm").className,
    startup: document.getElementById("startup").checked,
  }));
}

const STATIC = {
  theme: null,
  themeText: "◐System",
  status: "status status--off",
  label: "Off",
  switchText: "Off",
  checked: "false",
  keys: 0,
  rows: 0,
  perm: "perm hidden",
  startup: false,
};

test("a failed get_config leaves the static page, unwired and without timers", async () => {
  const h = await env.open({
    ready: false,
    time: at(0, "10:00"),
    config: { ...defaultConfig(), enabled: true, open_on_startup: true },
    fail: (cmd) => cmd === "get_config",
  });
  assert.deepEqual(await staticView(h.page), STATIC);
  for (const sel of ["#master", "#theme", "#perm-help", "#key-change", "#key-reset", ".check__label"]) {
    await h.page.click(sel);
  }
  await h.page.keyboard.press("KeyA");
  await h.advance(120000);
  assert.deepEqual(h.calls.map((c) => c.cmd), ["get_config"]);
  assert.deepEqual(await staticView(h.page), { ...STATIC, startup: true }, "only the native check box moved");
  assert.equal(await h.page.evaluate(() => config), null);
});

test("a failed save keeps the edit in the record without re-rendering", async () => {
  let failing = true;
  const h = await env.open({
    time: at(0, "10:00"),
    fail: (cmd) => failing && cmd === "set_config",
  });
  await h.page.click("#master");
  await h.settle();
  assert.equal(await h.page.getAttribute("#master", "aria-checked"), "false", "the switch keeps its look");
  assert.equal(await h.page.textContent("#status-label"), "Off");
  assert.equal(await h.page.evaluate(() => config.enabled), true, "the record keeps the edit");
  assert.equal(h.callsOf("input_permission_granted").length, 1, "no re-check after a failed save");
  assert.equal(await h.page.textContent("#save-error"), "", "nothing to tell: the core saw nothing");
  assert.equal((await h.coreConfig()).enabled, false);

  // a key recorded while saves fail stays on screen and in the record
  await h.page.click("#key-change");
  await h.page.keyboard.press("KeyJ");
  await h.page.click("#key-save");
  await h.settle();
  assert.equal(await h.page.textContent("#key-chip"), "J");
  assert.deepEqual(await h.page.evaluate(() => config.key), { key: "J", modifiers: [] });

  // the next save that succeeds carries every earlier edit and renders
  failing = false;
  await h.page.click(".check__label");
  await h.settle();
  const stored = await h.coreConfig();
  assert.equal(stored.enabled, true);
  assert.equal(stored.open_on_startup, true);
  assert.deepEqual(stored.key, { key: "J", modifiers: [] });
  assert.equal(await h.page.getAttribute("#master", "aria-checked"), "true");
  assert.equal(await h.page.textContent("#status-label"), "Active");
});

test("with every save failing, each switch click flips the record and sends it", async () => {
  const h = await env.open({ fail: (cmd) => cmd === "set_config" });
  for (let i = 0; i < 3; i++) await h.page.click("#master");
  await h.settle();
  assert.deepEqual(h.savedConfigs().map((c) => c.enabled), [true, false, true]);
  assert.equal(await h.page.getAttribute("#master", "aria-checked"), "false");
  assert.equal((await h.coreConfig()).enabled, false, "the core never saw an edit");
});

test("a save the core could not write shows its reason until a save succeeds", async () => {
  const fs = require("node:fs");
  const h = await env.open({ time: at(0, "10:00") });
  const errorLine = () =>
    h.page.evaluate(() => {
      const el = document.getElementById("save-error");
      const box = el.getBoundingClientRect();
      return { text: el.textContent, visible: box.height > 0 && getComputedStyle(el).display !== "none" };
    });
  assert.deepEqual(await errorLine(), { text: "", visible: false });

  // a folder where the settings file belongs: the core keeps the change but cannot write it
  fs.mkdirSync(h.configFile, { recursive: true });
  await h.page.click("#master");
  await h.settle();
  const expected = `could not save settings to ${h.configFile}: Is a directory`;
  assert.deepEqual(await errorLine(), { text: expected, visible: true });
  assert.equal(await h.page.getAttribute("#master", "aria-checked"), "true", "the edit stays on screen");
  assert.equal(await h.page.textContent("#status-label"), "Active", "the core runs with the change");
  assert.equal((await h.coreConfig()).enabled, true);
  assert.equal(await h.page.evaluate(() => config.enabled), true);
  assert.equal(await h.page.getAttribute("#save-error", "role"), "alert");
  await screenshot(h.page, "save-error");

  // the line stays through further failing saves and sits in the page, not over it
  await h.page.click("#theme");
  await h.settle();
  assert.deepEqual(await errorLine(), { text: expected, visible: true });
  await h.page.click("#key-reset");
  await h.settle();

  // once the folder is gone the next save succeeds, carries every edit and removes the line
  fs.rmdirSync(h.configFile);
  await h.page.click(".check__label");
  await h.settle();
  assert.deepEqual(await errorLine(), { text: "", visible: false });
  const saved = h.readConfigFile();
  assert.equal(saved.enabled, true);
  assert.equal(saved.open_on_startup, true);
  assert.equal(saved.theme, h.savedConfigs().at(-1).theme);
});

test("a set_config that does not decode keeps its quiet behaviour", async () => {
  const h = await env.open({ time: at(0, "10:00") });
  await h.page.evaluate(() => {
    config.interval_secs = -1;
  });
  await h.page.click("#master");
  await h.settle();
  const answer = h.callsOf("set_config").at(-1).result;
  assert.match(answer.err, /^invalid args `config` for command `set_config`: /);
  assert.equal(await h.page.evaluate(() => document.getElementById("save-error").textContent), "");
  assert.ok(await h.page.evaluate(() => document.getElementById("save-error").classList.contains("hidden")));
  assert.equal(await h.page.getAttribute("#master", "aria-checked"), "false", "no re-render");
  assert.equal((await h.coreConfig()).enabled, false, "the core kept its settings");
});
