// The document and its style sheet: structure and static texts, own fonts and no failing loads,
// upper-casing by the style sheet, scrolling inside the app only. Also writes the screenshots of
// the light and dark designs, capture mode and the open popover for a look by eye.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { suite, at, defaultConfig, screenshot } = require("./harness");

const env = suite();

test("the static document: title, wordmark, labels and texts", async () => {
  const h = await env.open({ ready: false, fail: (cmd) => cmd === "get_config" });
  const doc = await h.page.evaluate(() => ({
    title: document.title,
    lang: document.documentElement.lang,
    wordmark: document.querySelector(".wordmark").textContent,
    wordmarkLabel: document.querySelector(".wordmark").getAttribute("aria-label"),
    wordmarkHref: document.querySelector(".wordmark").hasAttribute("href"),
    labels: ["perm-help", "theme"].map((id) => document.getElementById(id).getAttribute("aria-label")),
    buttons: [...document.querySelectorAll(".row__actions .btn, .perm__actions .btn")].map((b) => b.textContent),
    hints: ["key-order-hint", "key-hint"].map((id) => document.getElementById(id).textContent),
    eyebrows: [...document.querySelectorAll(".eyebrow")].map((e) => e.textContent),
    startup: document.querySelector(".check__label").textContent,
    lastChild: document.body.lastElementChild.outerHTML,
    inline: document.querySelectorAll("[style], script:not([src])").length,
  }));
  assert.deepEqual(doc, {
    title: "Nodvane",
    lang: "en",
    wordmark: "{Nodvane}",
    wordmarkLabel: "Nodvane",
    wordmarkHref: false,
    labels: ["Permission info", "Switch theme"],
    buttons: ["Enable", "Open Settings", "Change", "Save", "Cancel", "Reset"],
    hints: ["fires left → right", "Press your keys one by one — the order is shown above."],
    eyebrows: ["Key", "Schedule"],
    startup: "Open on startup",
    lastChild: '<script src="main.js"></script>',
    inline: 0,
  });
});

test("the page loads only its own files, all of them, and uses its own faces", async () => {
  const h = await env.open({});
  await h.page.evaluate(() => document.fonts.ready);
  const faces = await h.page.evaluate(() =>
    [...document.fonts].map((f) => `${f.family.replace(/"/g, "")} ${f.weight} ${f.status}`).sort()
  );
  assert.deepEqual(faces, ["Inter 100 900 loaded", "JetBrains Mono 100 800 loaded"]);
  const failed = env.server.requests.filter((r) => r.status !== 200);
  assert.deepEqual(failed, []);
  // the only style set from script is the fill bar's position and width
  const styled = await h.page.evaluate(() => [...new Set([...document.querySelectorAll("[style]")].map((e) => e.className))]);
  assert.deepEqual(styled, ["slider__fill"]);
});

test("labels are upper-cased by the style sheet, the switch text is not", async () => {
  const h = await env.open({});
  const transforms = await h.page.evaluate(() =>
    ["#status-label", "#theme-text", ".eyebrow", "#master .switch__text"].map(
      (sel) => getComputedStyle(document.querySelector(sel)).textTransform
    )
  );
  assert.deepEqual(transforms, ["uppercase", "uppercase", "uppercase", "none"]);
  assert.equal(await h.page.textContent("#status-label"), "Off");
});

test("only the app scrolls, and the popover scrolls with it", async () => {
  const h = await env.open({ trusted: false });
  await h.page.setViewportSize({ width: 420, height: 360 });
  await h.page.click("#perm-help");
  await h.settled();
  const before = await h.page.locator("#perm").boundingBox();
  const appTopBefore = await h.page.evaluate(() => document.querySelector(".app").scrollTop);
  const scroll = await h.page.evaluate(() => {
    const app = document.querySelector(".app");
    app.scrollTop = 120;
    window.scrollTo(0, 500);
    return {
      appScrolls: app.scrollHeight > app.clientHeight,
      appTop: app.scrollTop,
      windowY: window.scrollY,
      body: getComputedStyle(document.body).overflow,
      selectable: getComputedStyle(document.body).userSelect,
    };
  });
  assert.deepEqual(scroll, { appScrolls: true, appTop: 120, windowY: 0, body: "hidden", selectable: "none" });
  const after = await h.page.locator("#perm").boundingBox();
  // The popover moves exactly as far as the app scrolled (a click may scroll "?" into view first).
  assert.equal(before.y - after.y, 120 - appTopBefore);
});

test("screenshots: light, dark, capture mode, open popover", async () => {
  const active = { ...defaultConfig(), enabled: true };
  const light = await env.open({ time: at(0, "10:00"), config: { ...active, theme: "light" } });
  await screenshot(light.page, "light");
  const dark = await env.open({ time: at(0, "10:00"), config: { ...active, theme: "dark" } });
  await screenshot(dark.page, "dark");
  const lightBg = await light.page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  const darkBg = await dark.page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  assert.notEqual(lightBg, darkBg);

  const capture = await env.open({ time: at(5, "10:00"), config: { ...active, theme: "light" } });
  await capture.page.click("#key-change");
  for (const key of ["Control", "Shift", "KeyK"]) await capture.page.keyboard.down(key);
  await screenshot(capture.page, "capture");

  const popover = await env.open({ time: at(0, "21:00"), trusted: false, config: active });
  await popover.page.click("#perm-help");
  await popover.page.mouse.move(0, 0);
  assert.equal(await popover.page.isVisible("#perm-dot"), true);
  await screenshot(popover.page, "popover");
});
