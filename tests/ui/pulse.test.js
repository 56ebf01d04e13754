// The Active badge's pulse: an animated image that repeats the 2 s ring, shown while someone can
// see the window, resting (the dot still) while the window is in the background or hidden or the
// system asks for reduced motion.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { suite, at, defaultConfig, windowState } = require("./harness");

const env = suite();

const ACTIVE = { ...defaultConfig(), enabled: true }; // Monday 10:00 lies inside 09:00-17:00

// What the badge shows of the pulse: its state classes and the ring drawn around the dot.
async function pulse(page) {
  return page.evaluate(() => {
    const status = document.getElementById("status");
    const ring = getComputedStyle(status.querySelector(".status__dot"), "::before");
    return {
      resting: status.classList.contains("status--resting"),
      ring: ring.content !== "none" && ring.backgroundImage.includes("pulse.png"),
    };
  });
}

test("the ring pulses while the window is focused and visible, and only when Active", async () => {
  const cases = [
    ["Active", ACTIVE, at(0, "10:00"), true],
    ["Waiting", ACTIVE, at(0, "18:00"), false],
    ["Off", defaultConfig(), at(0, "10:00"), false],
  ];
  for (const [name, config, time, ring] of cases) {
    const { page } = await env.open({ config, time });
    assert.deepEqual(await pulse(page), { resting: false, ring }, name);
  }
});

test("the pulse rests in the background or hidden and comes back with the focus", async () => {
  const { page } = await env.open({ config: ACTIVE, time: at(0, "10:00") });
  const steps = [
    [{ focused: false, hidden: false }, { resting: true, ring: false }],
    [{ focused: true, hidden: false }, { resting: false, ring: true }],
    [{ focused: true, hidden: true }, { resting: true, ring: false }],
    [{ focused: false, hidden: true }, { resting: true, ring: false }],
    [{ focused: true, hidden: false }, { resting: false, ring: true }],
  ];
  for (const [state, shown] of steps) {
    await windowState(page, state);
    assert.deepEqual(await pulse(page), shown, JSON.stringify(state));
  }
  // Resting is no state of its own: the badge still says Active.
  await windowState(page, { focused: false, hidden: false });
  assert.equal(await page.textContent("#status-label"), "Active");
  assert.equal(await page.evaluate(() => document.getElementById("status").classList.contains("status--active")), true);
});

test("a resting pulse stays resting when the refresh re-renders the badge", async () => {
  const h = await env.open({ config: ACTIVE, time: at(0, "10:00") });
  await windowState(h.page, { focused: false, hidden: false });
  await h.advance(30000); // the refresh re-renders the badge
  assert.deepEqual(await pulse(h.page), { resting: true, ring: false });
});

test("with reduced motion the dot stays still even in a focused window", async () => {
  const { page } = await env.open({ config: ACTIVE, time: at(0, "10:00") });
  await page.emulateMedia({ reducedMotion: "reduce" });
  assert.deepEqual(await pulse(page), { resting: false, ring: false });
  await page.emulateMedia({ reducedMotion: "no-preference" });
  assert.deepEqual(await pulse(page), { resting: false, ring: true });
});

test("the pulse image is a looping animated PNG whose frames make one 2 s cycle", () => {
  const png = fs.readFileSync(path.join(__dirname, "../../ui/pulse.png"));
  assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  const chunks = [];
  for (let at = 8; at < png.length; ) {
    const length = png.readUInt32BE(at);
    chunks.push({ kind: png.toString("latin1", at + 4, at + 8), data: png.subarray(at + 8, at + 8 + length) });
    at += 12 + length;
  }
  const header = chunks.find((c) => c.kind === "IHDR").data;
  assert.deepEqual([header.readUInt32BE(0), header.readUInt32BE(4)], [48, 48]); // 24 CSS px, 2x
  const animation = chunks.find((c) => c.kind === "acTL").data;
  const frames = chunks.filter((c) => c.kind === "fcTL").map((c) => c.data);
  assert.equal(animation.readUInt32BE(0), frames.length);
  assert.equal(animation.readUInt32BE(4), 0, "loops forever");
  const cycleMs = frames.reduce((sum, f) => sum + (1000 * f.readUInt16BE(20)) / (f.readUInt16BE(22) || 100), 0);
  assert.equal(Math.round(cycleMs), 2000);
  // Few frames: the web view redraws the dot once per frame, all day long.
  assert.ok(frames.length <= 15, `${frames.length} frames`);
  assert.equal(chunks.at(-1).kind, "IEND");
});
