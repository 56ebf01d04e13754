// Status badge, note and master switch against the clock and the stored schedule.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { suite, at, defaultConfig } = require("./harness");

const env = suite();

function withDays(overrides, enabled = true) {
  const cfg = defaultConfig();
  cfg.enabled = enabled;
  for (const [index, day] of Object.entries(overrides)) Object.assign(cfg.days[index], day);
  return cfg;
}

const OFF = { enabled: false };
const WEEKEND_OFF = withDays({});
const ONLY_MONDAY = withDays({ 1: OFF, 2: OFF, 3: OFF, 4: OFF });
const NO_DAYS = withDays({ 0: OFF, 1: OFF, 2: OFF, 3: OFF, 4: OFF });
const NIGHT_MONDAY = withDays({
  0: { start_hour: 22, start_min: 0, end_hour: 6, end_min: 0 },
  1: OFF,
  2: OFF,
  3: OFF,
  4: OFF,
});
const NIGHT_MON_TUE = withDays({
  0: { start_hour: 22, start_min: 0, end_hour: 6, end_min: 0 },
  1: { start_hour: 22, start_min: 0, end_hour: 6, end_min: 0 },
  2: OFF,
  3: OFF,
  4: OFF,
});
const ALL_DAY_WEDNESDAY = withDays({ 2: { start_hour: 9, start_min: 0, end_hour: 9, end_min: 0 } });

async function badge(page) {
  return page.evaluate(() => ({
    state: ["off", "active", "waiting"].filter((s) =>
      document.getElementById("status").classList.contains("status--" + s)
    ),
    label: document.getElementById("status-label").textContent,
    note: document.getElementById("status-note").textContent,
    checked: document.getElementById("master").getAttribute("aria-checked"),
    switchText: document.querySelector("#master .switch__text").textContent,
  }));
}

const CASES = [
  ["switched off", defaultConfig(), at(0, "10:00"), "off", "Off", ""],
  ["Mon 08:59", WEEKEND_OFF, at(0, "08:59"), "waiting", "Waiting", "Waiting until 9 AM today."],
  ["Mon 09:00", WEEKEND_OFF, at(0, "09:00"), "active", "Active", "Keeping you present."],
  ["Mon 16:59", WEEKEND_OFF, at(0, "16:59"), "active", "Active", "Keeping you present."],
  ["Mon 17:00, end minute outside", WEEKEND_OFF, at(0, "17:00"), "waiting", "Waiting", "Waiting until 9 AM Tue."],
  ["Fri 17:00", WEEKEND_OFF, at(4, "17:00"), "waiting", "Waiting", "Waiting until 9 AM Mon."],
  ["Sat noon", WEEKEND_OFF, at(5, "12:00"), "waiting", "Waiting", "Waiting until 9 AM Mon."],
  ["only Monday, Mon 18:00", ONLY_MONDAY, at(0, "18:00"), "waiting", "Waiting", "Waiting until 9 AM Mon."],
  ["no day enabled", NO_DAYS, at(2, "10:00"), "waiting", "Waiting", "No active days scheduled."],
  ["22-06 Mon 03:00", NIGHT_MONDAY, at(0, "03:00"), "active", "Active", "Keeping you present."],
  ["22-06 Mon 23:00", NIGHT_MONDAY, at(0, "23:00"), "active", "Active", "Keeping you present."],
  ["22-06 Mon 12:00", NIGHT_MONDAY, at(0, "12:00"), "waiting", "Waiting", "Waiting until 10 PM today."],
  ["22-06 Mon, Tue 03:00, Tue off", NIGHT_MONDAY, at(1, "03:00"), "waiting", "Waiting", "Waiting until 10 PM Mon."],
  ["22-06 Mon and Tue, Tue 03:00", NIGHT_MON_TUE, at(1, "03:00"), "active", "Active", "Keeping you present."],
  ["start equals end, Wed 03:00", ALL_DAY_WEDNESDAY, at(2, "03:00"), "active", "Active", "Keeping you present."],
  ["start equals end, Wed 23:59", ALL_DAY_WEDNESDAY, at(2, "23:59"), "active", "Active", "Keeping you present."],
];

for (const [name, config, time, state, label, note] of CASES) {
  test(`badge: ${name}`, async () => {
    const { page } = await env.open({ config, time });
    const shown = await badge(page);
    assert.deepEqual(shown.state, [state]);
    assert.equal(shown.label, label);
    assert.equal(shown.note, note);
    assert.equal(shown.checked, config.enabled ? "true" : "false");
    assert.equal(shown.switchText, config.enabled ? "On" : "Off");
  });
}

test("the 30 s refresh moves the badge when a window opens and closes", async () => {
  // The page starts at 08:59:30.5, so its refreshes fall on the half second after each :00 and :30.
  const h = await env.open({ config: WEEKEND_OFF, time: at(0, "08:59") + 30000 });
  assert.equal((await badge(h.page)).label, "Waiting");
  await h.advance(29000); // 08:59:59.5: no refresh has run yet
  assert.equal((await badge(h.page)).label, "Waiting");
  await h.advance(1000); // the first refresh, at 09:00:00.5
  assert.deepEqual(await badge(h.page), {
    state: ["active"],
    label: "Active",
    note: "Keeping you present.",
    checked: "true",
    switchText: "On",
  });
  await h.advance(8 * 3600 * 1000); // 17:00:00
  const late = await badge(h.page);
  assert.equal(late.label, "Waiting");
  assert.equal(late.note, "Waiting until 9 AM Tue.");
});

test("the refresh follows midnight into the next day's window", async () => {
  const h = await env.open({ config: NIGHT_MONDAY, time: at(6, "23:59") });
  const before = await badge(h.page);
  assert.equal(before.note, "Waiting until 10 PM Mon.");
  await h.advance(60000); // Monday 00:00:30, inside Monday's 22:00-06:00 window
  assert.equal((await badge(h.page)).label, "Active");
});

test("fmtTime and pad", async () => {
  const { page } = await env.open({});
  const table = [
    [0, 0, "12 AM"],
    [9, 0, "9 AM"],
    [9, 5, "9:05 AM"],
    [11, 59, "11:59 AM"],
    [12, 0, "12 PM"],
    [12, 30, "12:30 PM"],
    [17, 30, "5:30 PM"],
    [23, 59, "11:59 PM"],
    [24, 0, "12 AM"],
  ];
  const shown = await page.evaluate((rows) => rows.map(([h, m]) => fmtTime(h, m)), table);
  assert.deepEqual(shown, table.map((row) => row[2]));
  assert.deepEqual(await page.evaluate(() => [pad(0), pad(7), pad(10), pad(59)]), ["00", "07", "10", "59"]);
});

test("the master switch saves the flipped record and shows it after the save", async () => {
  const h = await env.open({ config: WEEKEND_OFF, time: at(0, "10:00") });
  await h.page.click("#master");
  await h.settle();
  const saved = h.savedConfigs();
  assert.equal(saved.length, 1);
  assert.deepEqual(saved[0], { ...WEEKEND_OFF, enabled: false });
  assert.equal(h.readConfigFile().enabled, false);
  assert.deepEqual(await badge(h.page), {
    state: ["off"],
    label: "Off",
    note: "",
    checked: "false",
    switchText: "Off",
  });
  await h.page.click("#master");
  await h.settle();
  assert.equal((await badge(h.page)).label, "Active");
  assert.equal((await h.coreConfig()).enabled, true);
  // each successful save re-checks the permission
  assert.equal(h.callsOf("input_permission_granted").length, 3);
});

test("two quick edits send two whole records, neither merged nor held back", async () => {
  const h = await env.open({ config: defaultConfig() });
  await h.page.evaluate(() => {
    document.getElementById("master").click();
    document.getElementById("startup").click();
  });
  const sent = h.savedConfigs();
  await h.settle();
  assert.equal(sent.length, 2, "both saves left before either was answered");
  assert.deepEqual(
    sent.map((c) => [c.enabled, c.open_on_startup]),
    [
      [true, false],
      [true, true],
    ]
  );
  const stored = await h.coreConfig();
  assert.equal(stored.enabled, true);
  assert.equal(stored.open_on_startup, true);
});

test("Open on startup shows the stored value and saves the box's state", async () => {
  const h = await env.open({ config: { ...defaultConfig(), open_on_startup: true } });
  assert.equal(await h.page.isChecked("#startup"), true);
  await h.page.click(".check__label");
  await h.settle();
  assert.equal(await h.page.isChecked("#startup"), false);
  assert.deepEqual(
    h.savedConfigs().map((c) => c.open_on_startup),
    [false]
  );
  assert.equal(h.readConfigFile().open_on_startup, false);
});
