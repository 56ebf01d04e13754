// The pace of the page's poll (the permission and the press report): every 2.5 s while the window
// has the focus or the popover is open, with the 30 s refresh while another window has the focus,
// never while the page is hidden, and once at once when the window gets the focus back or the
// page shows again.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { suite, at, defaultConfig, windowState } = require("./harness");

const env = suite();

// Monday to Friday 9:00 to 17:00, switched on; Monday 10:00 is inside, so the badge is Active and
// both questions of the poll are due.
const ON = { ...defaultConfig(), enabled: true };

function polls(h) {
  return {
    permission: h.callsOf("input_permission_granted").length,
    report: h.callsOf("get_presence_report").length,
  };
}

// Polls made over `ms` of page time in the window state given, after the change of state itself
// (which may poll once at once) has been counted apart.
async function pollsOver(h, ms) {
  const before = polls(h);
  await h.advance(ms);
  const after = polls(h);
  return { permission: after.permission - before.permission, report: after.report - before.report };
}

// [name, window state, popover open, polls in 30 s]. The 30 s refresh is due once in 30 s.
const PACES = [
  ["focused", { focused: true, hidden: false }, false, 12],
  ["another window focused", { focused: false, hidden: false }, false, 1],
  ["another window focused, popover open", { focused: false, hidden: false }, true, 12],
  ["hidden", { focused: false, hidden: true }, false, 0],
  ["hidden while focused", { focused: true, hidden: true }, false, 0],
];

for (const [name, state, popover, expected] of PACES) {
  test(`the poll's pace: ${name}`, async () => {
    const h = await env.open({ config: ON, time: at(0, "10:00") });
    if (popover) {
      await h.page.click("#perm-help");
      await h.settle();
    }
    await windowState(h.page, state);
    await h.settle();
    assert.deepEqual(await pollsOver(h, 30000), { permission: expected, report: expected });
  });
}

test("the focus coming back, or the page showing again, polls at once and at the fast pace", async () => {
  const h = await env.open({ config: ON, time: at(0, "10:00") });
  const STEPS = [
    // [state, polls made at once by the change: one, though a window coming back sends two events]
    [{ focused: false, hidden: false }, 0],
    [{ focused: true, hidden: false }, 1],
    [{ focused: true, hidden: true }, 0],
    [{ focused: true, hidden: false }, 1],
  ];
  for (const [state, atOnce] of STEPS) {
    const before = polls(h);
    await windowState(h.page, state);
    await h.settle();
    const after = polls(h);
    assert.deepEqual(
      { permission: after.permission - before.permission, report: after.report - before.report },
      { permission: atOnce, report: atOnce },
      `polls at once for ${JSON.stringify(state)}`
    );
  }
  // Back at the fast pace: four polls in the next 10 s.
  assert.deepEqual(await pollsOver(h, 10000), { permission: 4, report: 4 });
});

test("opening the popover in the background speeds the poll up, closing it slows it down", async () => {
  const h = await env.open({ config: ON, time: at(0, "10:00") });
  await windowState(h.page, { focused: false, hidden: false });
  await h.settle();
  assert.deepEqual(await pollsOver(h, 10000), { permission: 0, report: 0 });
  await h.page.click("#perm-help");
  await h.settle();
  assert.deepEqual(await pollsOver(h, 10000), { permission: 4, report: 4 });
  await h.page.click("#perm-help");
  await h.settle();
  // 5 s only: the 30 s refresh, due 30 s after the page started, would poll in the next 10.
  assert.deepEqual(await pollsOver(h, 5000), { permission: 0, report: 0 });
});
