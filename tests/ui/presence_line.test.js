// The line under the status that says the desktop is not counting the presses: its text for each
// input route, the core's own words for a key the route refuses, when it shows and when it goes,
// and that it is a live region written only when its text changes. The core's verdicts come from
// real presses, which these pages do not make, so the pages answer get_presence_report themselves
// (one test also asks the real core).
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { suite, at, defaultConfig, presenceReport, screenshot } = require("./harness");

const env = suite();

const POLL_MS = 2500;
// Monday to Friday 9:00 to 17:00, switched on; Monday 10:00 is inside, so the badge is Active.
const ON = { ...defaultConfig(), enabled: true };

const TEXTS = {
  x11: "Key presses are not reaching this desktop. The X server did not count them as activity.",
  portal:
    "Key presses are not reaching this desktop. The desktop's permission to send keys was stopped or refused: click ? and Enable.",
  "virtual-keyboard":
    "Key presses are not reaching this desktop. The compositor did not count them as activity.",
  quartz:
    "Key presses are not reaching this Mac. Check Nodvane in System Settings › Privacy & Security › Accessibility, then turn it off and on again.",
};

// A core whose latest verdict the test sets: `core.report` is the answer, `core.error` (a text)
// makes the command fail with it instead.
function fakeCore(report = presenceReport()) {
  const core = { report, error: null };
  core.answer = (cmd) => (cmd === "get_presence_report" ? core.report : undefined);
  core.fail = (cmd) => cmd === "get_presence_report" && core.error !== null && core.error;
  return core;
}

function notCounted(route, run) {
  return presenceReport({
    route,
    seconds_since_press: 4,
    result: run > 0 ? "not counted" : "counted",
    not_counted_in_a_row: run,
    reason: run > 0 ? "the session's idle time did not fall after the press" : null,
  });
}

async function openWith(core, options = {}) {
  return env.open({ config: ON, time: at(0, "10:00"), answer: core.answer, fail: core.fail, ...options });
}

// What a person sees of the line, and the status around it.
function line(page) {
  return page.evaluate(() => {
    const el = document.getElementById("presence-line");
    const box = el.getBoundingClientRect();
    return {
      text: el.textContent,
      visible: box.width > 0 && box.height > 0,
      badge: document.getElementById("status-label").textContent,
    };
  });
}

// Counts every change made to the line from now on.
function countLineWrites(page) {
  return page.evaluate(() => {
    window.__lineWrites = 0;
    new MutationObserver((records) => (window.__lineWrites += records.length)).observe(
      document.getElementById("presence-line"),
      { childList: true, characterData: true, attributes: true, subtree: true }
    );
  });
}

const lineWrites = (page) => page.evaluate(() => window.__lineWrites);

test("the line is a polite status region of its own, next to the badge's note", async () => {
  const h = await openWith(fakeCore());
  const region = await h.page.evaluate(() => {
    const el = document.getElementById("presence-line");
    const status = document.getElementById("status");
    const note = document.getElementById("status-note");
    return {
      role: el.getAttribute("role"),
      live: el.getAttribute("aria-live"),
      parent: el.parentElement.className,
      afterNote: note.nextElementSibling === el,
      separate: !el.contains(status) && !el.contains(note) && !status.contains(el) && !note.contains(el),
    };
  });
  assert.deepEqual(region, { role: "status", live: "polite", parent: "hero", afterNote: true, separate: true });
  assert.deepEqual(await line(h.page), { text: "", visible: false, badge: "Active" });
});

test("after two presses in a row that did not count, the line names what the route needs", async (t) => {
  const cases = [...Object.entries(TEXTS), [null, ""], ["none", ""], ["wayland", ""], ["__proto__", ""]];
  for (const [route, text] of cases) {
    await t.test(String(route), async () => {
      const h = await openWith(fakeCore(notCounted(route, 2)));
      await h.advance(POLL_MS);
      assert.deepEqual(await line(h.page), { text, visible: text !== "", badge: "Active" });
    });
  }
});

test("one press that did not count shows nothing; the second shows the line", async () => {
  const core = fakeCore();
  const h = await openWith(core);
  const asked = () => h.callsOf("get_presence_report").length;
  for (const [report, text] of [
    [presenceReport(), ""], // nothing pressed yet
    [notCounted("x11", 0), ""],
    [notCounted("x11", 1), ""],
    [notCounted("x11", 2), TEXTS.x11],
    [notCounted("x11", 5), TEXTS.x11],
  ]) {
    core.report = report;
    const before = asked();
    await h.advance(POLL_MS);
    assert.equal(asked(), before + 1, "asked once per poll");
    assert.deepEqual(await line(h.page), { text, visible: text !== "", badge: "Active" }, JSON.stringify(report));
  }
});

// The core's words for a press the route would not send at all; the person must choose another key.
const F20_REFUSED = "F20 is the microphone mute key on this desktop; choose another key";
const F13_REFUSED = "F13 is the Tools key on this desktop, which opens its settings; choose another key";

function refused(route, run, reason) {
  return presenceReport({ route, seconds_since_press: 1, result: "not counted", not_counted_in_a_row: run, reason });
}

test("a refused key's reason is the line from the first refused press, whatever the route", async (t) => {
  const cases = [
    // name, report, line
    ["portal, F20, first press", refused("portal", 1, F20_REFUSED), F20_REFUSED],
    ["portal, F13, first press", refused("portal", 1, F13_REFUSED), F13_REFUSED],
    ["portal, F20, later presses", refused("portal", 4, F20_REFUSED), F20_REFUSED],
    ["a route with no words of its own", refused("none", 1, F13_REFUSED), F13_REFUSED],
    ["no route named", refused(null, 1, F20_REFUSED), F20_REFUSED],
    // a sent press that did not count is still chance at first, and the route's own words after
    ["another reason, first press", refused("portal", 1, "the session's idle time did not fall at the press"), ""],
    ["another reason, second press", refused("portal", 2, "no key event could be posted"), TEXTS.portal],
    // the ending alone, or in the middle, is no refusal
    ["only the ending", refused("x11", 1, "; choose another key"), ""],
    ["the ending not at the end", refused("x11", 1, "F20; choose another key, or not"), ""],
    // the reason of a verdict that is not "not counted" is never the line
    ["held back while locked", { ...refused("portal", 1, F20_REFUSED), result: "locked" }, ""],
    ["no run", refused("portal", 0, F20_REFUSED), ""],
    ["a run that is no number", refused("portal", "1", F20_REFUSED), ""],
  ];
  for (const [name, report, text] of cases) {
    await t.test(name, async () => {
      const h = await openWith(fakeCore(report));
      await h.advance(POLL_MS);
      assert.deepEqual(await line(h.page), { text, visible: text !== "", badge: "Active" });
    });
  }
});

test("a refused key's line is written once while refused, and goes when another key's press counts", async () => {
  const core = fakeCore(refused("portal", 1, F20_REFUSED));
  const h = await openWith(core);
  await countLineWrites(h.page);
  await h.advance(POLL_MS);
  assert.equal((await line(h.page)).text, F20_REFUSED);
  assert.equal(await lineWrites(h.page), 1);

  // more refused presses say the same, and presses held back (the person typing, the screen
  // locked) replace the verdict and its reason but not the run: nothing is read out again
  for (const report of [
    refused("portal", 2, F20_REFUSED),
    { ...refused("portal", 2, null), result: "not needed" },
    { ...refused("portal", 2, null), result: "locked" },
    refused("portal", 3, F20_REFUSED),
  ]) {
    core.report = report;
    await h.advance(3 * POLL_MS);
    assert.equal((await line(h.page)).text, F20_REFUSED, JSON.stringify(report));
  }
  assert.equal(await lineWrites(h.page), 1);

  // the person chose F13, also refused: the new reason replaces the old at once
  core.report = refused("portal", 4, F13_REFUSED);
  await h.advance(POLL_MS);
  assert.equal((await line(h.page)).text, F13_REFUSED);
  assert.equal(await lineWrites(h.page), 2);

  // then F15, whose press counted: the line goes
  core.report = notCounted("portal", 0);
  await h.advance(POLL_MS);
  assert.deepEqual(await line(h.page), { text: "", visible: false, badge: "Active" });
  assert.equal(await lineWrites(h.page), 3);
});

test("a press sent after a refusal ends the refusal's line; the run goes on under the route's words", async () => {
  const core = fakeCore(refused("portal", 1, F20_REFUSED));
  const h = await openWith(core);
  await h.advance(POLL_MS);
  assert.equal((await line(h.page)).text, F20_REFUSED);

  // the person chose F15, which was sent but not counted: the run of two is the route's
  core.report = notCounted("portal", 2);
  await h.advance(POLL_MS);
  assert.equal((await line(h.page)).text, TEXTS.portal);
  // a press held back now keeps the route's line, not the refusal from before
  core.report = { ...notCounted("portal", 2), result: "not needed", reason: null };
  await h.advance(POLL_MS);
  assert.equal((await line(h.page)).text, TEXTS.portal);
});

test("while the presses count, the page does not change at all", async () => {
  const core = fakeCore(notCounted("portal", 0));
  const h = await openWith(core);
  await h.page.evaluate(() => {
    window.__changes = [];
    const perm = document.getElementById("perm");
    // The permission popover redraws its text with each poll; it is not part of this.
    new MutationObserver((records) => {
      for (const r of records) if (!perm.contains(r.target)) window.__changes.push(`${r.type} ${r.target.id || r.target.nodeName}`);
    }).observe(document.documentElement, { childList: true, characterData: true, attributes: true, subtree: true });
  });
  for (const report of [notCounted("portal", 0), notCounted("portal", 1), presenceReport({ route: "portal", result: "unknown" })]) {
    core.report = report;
    await h.advance(2 * POLL_MS);
  }
  assert.ok(h.callsOf("get_presence_report").length >= 6);
  assert.deepEqual(await h.page.evaluate(() => window.__changes), []);
});

test("the line is written once however often the same news comes, and cleared by a counted press", async () => {
  const core = fakeCore(notCounted("virtual-keyboard", 2));
  const h = await openWith(core);
  await countLineWrites(h.page);
  await h.advance(POLL_MS);
  assert.equal((await line(h.page)).text, TEXTS["virtual-keyboard"]);
  assert.equal(await lineWrites(h.page), 1);

  // the same answer, then longer runs and later presses: the same text, so no write; the 30 s
  // refresh of the badge in between writes nothing either
  await h.advance(4 * POLL_MS);
  core.report = { ...notCounted("virtual-keyboard", 3), seconds_since_press: 1 };
  await h.advance(4 * POLL_MS);
  core.report = { ...notCounted("virtual-keyboard", 4), seconds_since_press: 200 };
  await h.advance(30000);
  assert.equal((await line(h.page)).text, TEXTS["virtual-keyboard"]);
  assert.equal(await lineWrites(h.page), 1);

  // a press that counted ends the run
  core.report = notCounted("virtual-keyboard", 0);
  await h.advance(POLL_MS);
  assert.deepEqual(await line(h.page), { text: "", visible: false, badge: "Active" });
  assert.equal(await lineWrites(h.page), 2);
  await h.advance(3 * POLL_MS);
  assert.equal(await lineWrites(h.page), 2);

  // a new run brings it back, once
  core.report = notCounted("virtual-keyboard", 2);
  await h.advance(3 * POLL_MS);
  assert.equal((await line(h.page)).text, TEXTS["virtual-keyboard"]);
  assert.equal(await lineWrites(h.page), 3);
});

test("switching off hides the line and stops asking; switched on, it returns with the next report", async () => {
  const core = fakeCore(notCounted("quartz", 3));
  const h = await openWith(core);
  await h.advance(POLL_MS);
  assert.equal((await line(h.page)).text, TEXTS.quartz);

  await h.page.click("#master");
  await h.settle();
  assert.deepEqual(await line(h.page), { text: "", visible: false, badge: "Off" });
  const asked = h.callsOf("get_presence_report").length;
  await h.advance(4 * POLL_MS);
  assert.equal(h.callsOf("get_presence_report").length, asked, "not asked while off");
  assert.equal((await line(h.page)).text, "");

  // the report from before the switch went off is not shown again; a fresh one is
  await h.page.click("#master");
  await h.settle();
  assert.deepEqual(await line(h.page), { text: "", visible: false, badge: "Active" });
  await h.advance(POLL_MS);
  assert.deepEqual(await line(h.page), { text: TEXTS.quartz, visible: true, badge: "Active" });
});

test("when today's window closes, the line goes with the badge's Active and the asking stops", async () => {
  const core = fakeCore(notCounted("portal", 2));
  const h = await openWith(core, { time: at(0, "16:59") });
  await h.advance(POLL_MS);
  assert.deepEqual(await line(h.page), { text: TEXTS.portal, visible: true, badge: "Active" });

  // the badge's refresh runs every 30 s, so a minute on it has seen 17:00
  await h.advance(60000);
  assert.deepEqual(await line(h.page), { text: "", visible: false, badge: "Waiting" });
  const asked = h.callsOf("get_presence_report").length;
  await h.advance(4 * POLL_MS);
  assert.equal(h.callsOf("get_presence_report").length, asked, "not asked while waiting");
  assert.equal((await line(h.page)).text, "");
});

// Everything the status and the permission poll show, to see that a failing report leaves it be.
function statusAround(page) {
  return page.evaluate(() => ({
    badge: document.getElementById("status").className,
    label: document.getElementById("status-label").textContent,
    note: document.getElementById("status-note").textContent,
    checked: document.getElementById("master").getAttribute("aria-checked"),
    dot: document.getElementById("perm-dot").className,
    line: document.getElementById("presence-line").textContent,
  }));
}

test("a report that fails shows nothing and changes nothing else", async (t) => {
  // the core of this tree, whatever it answers before any press, and two failures
  const cases = [
    ["the real core, before any press", {}],
    ["an older core", { error: "Command get_presence_report not found" }],
    ["any other error", { error: "injected failure" }],
  ];
  for (const [name, { error }] of cases) {
    await t.test(name, async () => {
      const core = fakeCore();
      core.error = error ?? null;
      const h = error ? await openWith(core, { trusted: false }) : await env.open({ config: ON, time: at(0, "10:00"), trusted: false });
      const before = await statusAround(h.page);
      assert.equal(before.label, "Active");
      const permissionPolls = h.callsOf("input_permission_granted").length;
      await h.advance(3 * POLL_MS);
      assert.equal(h.callsOf("get_presence_report").length, 3);
      assert.equal(h.callsOf("input_permission_granted").length, permissionPolls + 3, "the permission poll goes on");
      assert.deepEqual(await statusAround(h.page), before);
      assert.equal((await line(h.page)).visible, false);
    });
  }
});

test("a report that starts failing takes the line away", async () => {
  const core = fakeCore(notCounted("x11", 2));
  const h = await openWith(core);
  await h.advance(POLL_MS);
  assert.equal((await line(h.page)).text, TEXTS.x11);
  core.error = "injected failure";
  await h.advance(POLL_MS);
  assert.deepEqual(await line(h.page), { text: "", visible: false, badge: "Active" });
});

// Positions of the hero's parts and of the first section below it, in page pixels.
function layout(page) {
  return page.evaluate(() => {
    const box = (el) => {
      if (el === null) return null;
      const r = el.getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height };
    };
    const app = document.querySelector(".app");
    return {
      status: box(document.getElementById("status")),
      master: box(document.getElementById("master")),
      note: box(document.getElementById("status-note")),
      line: box(document.getElementById("presence-line")),
      hero: box(document.querySelector(".hero")),
      field: box(document.querySelector(".field")),
      gap: parseFloat(getComputedStyle(document.querySelector(".hero")).rowGap),
      sideways: app.scrollWidth > app.clientWidth,
    };
  });
}

test("the line sits under the note, moves nothing above it and only as much below as it needs", async (t) => {
  for (const theme of ["light", "dark"]) {
    await t.test(theme, async () => {
      const core = fakeCore(notCounted("quartz", 2));
      const h = await openWith(core, { config: { ...ON, theme } });
      const empty = await layout(h.page);
      assert.deepEqual([empty.line.width, empty.line.height], [0, 0]);

      await h.advance(POLL_MS);
      await h.settled();
      await h.page.mouse.move(0, 0);
      const shown = await layout(h.page);
      assert.equal(shown.line.height > 0, true);
      assert.deepEqual([shown.status, shown.master, shown.note], [empty.status, empty.master, empty.note]);
      assert.ok(shown.line.y >= shown.note.y + shown.note.height, "below the note");
      assert.ok(shown.line.x >= shown.hero.x && shown.line.x + shown.line.width <= shown.hero.x + shown.hero.width + 0.5);
      assert.equal(shown.sideways, false);
      // the sections below move down by the line and one gap of the hero, no more
      assert.ok(Math.abs(shown.field.y - empty.field.y - (shown.line.height + shown.gap)) < 0.5, JSON.stringify({ empty, shown }));
      await screenshot(h.page, `presence-line-${theme}`);

      // cleared, everything is back where it was
      core.report = notCounted("quartz", 0);
      await h.advance(POLL_MS);
      assert.deepEqual(await layout(h.page), empty);

      // and the empty region takes no room at all: without it the page looks the same
      await h.page.evaluate(() => document.getElementById("presence-line").remove());
      assert.deepEqual((await layout(h.page)).field, empty.field);
    });
  }
});
