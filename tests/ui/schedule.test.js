// The schedule editor: drag snapping, typed times and their clamps, reduced display of windows
// the editor cannot draw, pill clicks, and when the record is written and saved.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { suite, at, defaultConfig } = require("./harness");

const env = suite();

const row = (i) => `#schedule .day-row:nth-child(${i + 1})`;

function configWith(dayIndex, window, extra = {}) {
  const cfg = { ...defaultConfig(), ...extra };
  Object.assign(cfg.days[dayIndex], window);
  return cfg;
}

async function shown(page, i) {
  return page.evaluate((sel) => {
    const r = document.querySelector(sel);
    return {
      start: r.querySelector(".slider__time--start").value,
      end: r.querySelector(".slider__time--end").value,
      ranges: [...r.querySelectorAll(".slider__input")].map((x) => Number(x.value)),
      fillLeft: r.querySelector(".slider__fill").style.left,
      fillWidth: r.querySelector(".slider__fill").style.width,
    };
  }, row(i));
}

function windowOf(day) {
  const t = (h, m) => String(h).padStart(2, "0") + ":" + String(m).padStart(2, "0");
  return `${t(day.start_hour, day.start_min)}-${t(day.end_hour, day.end_min)}`;
}

async function recordWindow(page, i) {
  return windowOf(await page.evaluate((index) => config.days[index], i));
}

// Centre of the handle for minute `value` on a row's range controls (18px handles).
async function handlePoint(page, i, value) {
  const box = await page.locator(`${row(i)} .slider__input`).first().boundingBox();
  return { x: box.x + 9 + ((box.width - 18) * value) / 1440, y: box.y + box.height / 2 };
}

async function drag(page, i, fromValue, toX) {
  const from = await handlePoint(page, i, fromValue);
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(toX(from), from.y, { steps: 8 });
  await page.mouse.up();
}

test("helpers: timeStr, parseTime, snapMin, snapDrag", async () => {
  const { page } = await env.open({});
  const results = await page.evaluate(() => ({
    timeStr: [0, 9, 540, 1439, 1440].map(timeStr),
    parse: ["9:00", "09:00", "23:59", "24:00", "7:75", "9:5", "123:00", "", " 9:00", "09:00 ", "09:00:00", "ab:cd", "9.00"].map(
      (s) => {
        const v = parseTime(s);
        return Number.isNaN(v) ? "NaN" : v;
      }
    ),
    snapMin: [-5, 0, 540, 1440, 2000].map(snapMin),
    snapDrag: [-20, 7, 8, 22, 23, 532, 1432, 1439, 1500].map(snapDrag),
    constants: [SLIDER_MAX, MAX_END, STEP, DRAG_SNAP],
  }));
  assert.deepEqual(results, {
    timeStr: ["00:00", "00:09", "09:00", "23:59", "24:00"],
    parse: [540, 540, 1439, 1440, 495, "NaN", "NaN", "NaN", "NaN", "NaN", "NaN", "NaN", "NaN"],
    snapMin: [0, 0, 540, 1440, 1440],
    snapDrag: [0, 0, 15, 15, 30, 525, 1425, 1440, 1440],
    constants: [1440, 1439, 1, 15],
  });
});

test("rows: seven, Monday first, pills and disabled controls after the stored days", async () => {
  const { page } = await env.open({});
  const rows = await page.evaluate(() =>
    [...document.querySelectorAll("#schedule .day-row")].map((r) => ({
      off: r.classList.contains("day-row--off"),
      pill: r.querySelector(".day-pill").textContent,
      pressed: r.querySelector(".day-pill").getAttribute("aria-pressed"),
      title: r.querySelector(".day-pill").title,
      disabled: [...r.querySelectorAll("input")].map((x) => x.disabled),
      ticks: [...r.querySelectorAll(".slider__ticks span")].map((s) => s.textContent).join("|"),
    }))
  );
  const on = { off: false, pressed: "true", disabled: [false, false, false, false] };
  const off = { off: true, pressed: "false", disabled: [true, true, true, true] };
  const ticks = "12 AM|6 AM|12 PM|6 PM|12 AM";
  // the tooltip spells the day out; whether it is on is the pressed state's to say
  assert.deepEqual(
    rows,
    [
      ["Mon", "Monday"],
      ["Tue", "Tuesday"],
      ["Wed", "Wednesday"],
      ["Thu", "Thursday"],
      ["Fri", "Friday"],
    ]
      .map(([pill, title]) => ({ ...on, pill, title, ticks }))
      .concat(
        [
          ["Sat", "Saturday"],
          ["Sun", "Sunday"],
        ].map(([pill, title]) => ({ ...off, pill, title, ticks }))
      )
  );
  assert.deepEqual(await shown(page, 0), {
    start: "09:00",
    end: "17:00",
    ranges: [540, 1020],
    fillLeft: "37.5%",
    fillWidth: "33.3333%",
  });
});

test("dragging snaps to quarter hours and saves once, on release", async () => {
  const h = await env.open({ time: at(0, "08:00"), config: { ...defaultConfig(), enabled: true } });
  const box = await h.page.locator(`${row(0)} .slider__input`).first().boundingBox();
  const minuteX = (m) => box.x + 9 + ((box.width - 18) * m) / 1440;
  // the start handle from 09:00 to about 07:52, which snaps to 07:45
  await drag(h.page, 0, 540, () => minuteX(472));
  await h.settle();
  assert.equal(await recordWindow(h.page, 0), "07:45-17:00");
  assert.equal((await shown(h.page, 0)).start, "07:45");
  const saves = h.savedConfigs();
  assert.equal(saves.length, 1, "one save per drag");
  assert.equal(windowOf(saves[0].days[0]), "07:45-17:00");
  assert.equal(windowOf(h.readConfigFile().days[0]), "07:45-17:00");
  // the badge followed: 08:00 is now inside Monday's window
  assert.equal(await h.page.textContent("#status-label"), "Active");
});

test("the badge follows a drag live, before the release saves", async () => {
  const h = await env.open({ time: at(0, "08:00"), config: { ...defaultConfig(), enabled: true } });
  const from = await handlePoint(h.page, 0, 540);
  const to = await handlePoint(h.page, 0, 420);
  await h.page.mouse.move(from.x, from.y);
  await h.page.mouse.down();
  await h.page.mouse.move(to.x, to.y, { steps: 6 });
  await h.settle();
  assert.equal(await h.page.textContent("#status-label"), "Active");
  assert.equal(await recordWindow(h.page, 0), "07:00-17:00");
  assert.equal(h.savedConfigs().length, 0, "nothing saved while the handle is held");
  await h.page.mouse.up();
  await h.settle();
  assert.equal(h.savedConfigs().length, 1);
});

test("drag limits: right end gives 23:59, the start stops a minute before the end, the end pushes the start", async (t) => {
  const cases = [
    ["end handle to the right end", 1020, (p, box) => box.x + box.width + 40, "09:00-23:59"],
    ["start handle onto and past the end", 540, (p, box) => box.x + box.width - 20, "16:59-17:00"],
    ["end handle below the start", 1020, (p, box) => box.x + 9 + ((box.width - 18) * 300) / 1440, "04:59-05:00"],
  ];
  for (const [name, fromValue, toX, expected] of cases) {
    await t.test(name, async () => {
      const h = await env.open({});
      const box = await h.page.locator(`${row(0)} .slider__input`).first().boundingBox();
      await drag(h.page, 0, fromValue, (p) => toX(p, box));
      await h.settle();
      assert.equal(await recordWindow(h.page, 0), expected);
      const s = await shown(h.page, 0);
      assert.equal(`${s.start}-${s.end}`, expected);
      assert.equal(windowOf((await h.coreConfig()).days[0]), expected);
    });
  }
});

test("arrow keys move a handle by a quarter hour, to the next quarter hour off the grid", async (t) => {
  // [case, Monday's window, handle (0 start, 1 end), keys, window afterwards]
  const cases = [
    ["Right on the start", "09:00-17:00", 0, ["ArrowRight"], "09:15-17:00"],
    ["Up on the start", "09:00-17:00", 0, ["ArrowUp"], "09:15-17:00"],
    ["Left on the start", "09:00-17:00", 0, ["ArrowLeft"], "08:45-17:00"],
    ["Down on the end", "09:00-17:00", 1, ["ArrowDown"], "09:00-16:45"],
    ["Right three times on the end", "09:00-17:00", 1, ["ArrowRight", "ArrowRight", "ArrowRight"], "09:00-17:45"],
    ["Right on a start off the grid", "07:31-17:00", 0, ["ArrowRight"], "07:45-17:00"],
    ["Left on a start off the grid", "07:31-17:00", 0, ["ArrowLeft"], "07:30-17:00"],
    ["Right on a start a quarter before the end: a minute before it", "16:45-17:00", 0, ["ArrowRight"], "16:59-17:00"],
    ["Left on the start at midnight", "00:00-17:00", 0, ["ArrowLeft"], "00:00-17:00"],
    ["Right on an end at 23:45: 23:59", "09:00-23:45", 1, ["ArrowRight"], "09:00-23:59"],
    ["Left on an end at 23:59", "09:00-23:59", 1, ["ArrowLeft"], "09:00-23:45"],
    ["Left on an end a quarter after the start pushes the start", "09:00-09:15", 1, ["ArrowLeft"], "08:59-09:00"],
  ];
  const parse = (hhmm) => hhmm.split(":").map(Number);
  for (const [name, window, handle, keys, expected] of cases) {
    await t.test(name, async () => {
      const [[sh, sm], [eh, em]] = window.split("-").map(parse);
      const h = await env.open({ config: configWith(0, { start_hour: sh, start_min: sm, end_hour: eh, end_min: em }) });
      await h.page.focus(`${row(0)} .slider__input >> nth=${handle}`);
      for (const key of keys) {
        await h.page.keyboard.press(key);
        await h.settle();
      }
      const s = await shown(h.page, 0);
      assert.equal(`${s.start}-${s.end}`, expected, "the fields");
      const texts = await h.page.evaluate((sel) =>
        [...document.querySelectorAll(`${sel} .slider__input`)].map((r) => r.getAttribute("aria-valuetext")), row(0));
      assert.equal(texts.join("-"), expected, "the handles' value texts");
      assert.equal(await recordWindow(h.page, 0), expected);
      assert.equal(h.savedConfigs().length, keys.length, "one save per key");
      assert.equal(windowOf(h.readConfigFile().days[0]), expected);
    });
  }
});

test("Page Up and Page Down keep the browser's step, snapped to the quarter hour", async (t) => {
  // [key, handle, Monday's window afterwards]: a tenth of the day, 2 h 24 min, to the quarter
  const cases = [
    ["PageUp", 1, "09:00-19:30"],
    ["PageDown", 0, "06:30-17:00"],
  ];
  for (const [key, handle, expected] of cases) {
    await t.test(key, async () => {
      const h = await env.open({});
      await h.page.focus(`${row(0)} .slider__input >> nth=${handle}`);
      await h.page.keyboard.press(key);
      await h.settle();
      assert.equal(await recordWindow(h.page, 0), expected);
      assert.equal(windowOf(h.readConfigFile().days[0]), expected);
    });
  }
});

test("typed times and their clamps", async (t) => {
  const cases = [
    ["start 10:30", "start", "10:30", "10:30-17:00"],
    ["end 17:45", "end", "17:45", "09:00-17:45"],
    ["start 18:00 after the end 17:00", "start", "18:00", "16:59-17:00"],
    ["start equal to the end", "start", "17:00", "16:59-17:00"],
    ["end 08:00 before the start 09:00", "end", "08:00", "07:59-08:00"],
    ["end 00:00", "end", "00:00", "00:00-00:01"],
    ["end 23:59", "end", "23:59", "09:00-23:59"],
    ["start 00:00", "start", "00:00", "00:00-17:00"],
  ];
  for (const [name, which, typed, expected] of cases) {
    await t.test(name, async () => {
      const h = await env.open({});
      await h.page.fill(`${row(0)} .slider__time--${which}`, typed);
      await h.settle();
      const s = await shown(h.page, 0);
      assert.equal(`${s.start}-${s.end}`, expected);
      assert.equal(await recordWindow(h.page, 0), expected);
      const saves = h.savedConfigs();
      assert.equal(saves.length, 1);
      assert.equal(windowOf(saves[0].days[0]), expected);
      assert.equal(windowOf(h.readConfigFile().days[0]), expected);
    });
  }
});

test("an emptied time field shows the window again and nothing is written", async () => {
  const h = await env.open({});
  await h.page.fill(`${row(1)} .slider__time--end`, "");
  await h.settle();
  const s = await shown(h.page, 1);
  assert.deepEqual([s.start, s.end], ["09:00", "17:00"]);
  assert.equal(await recordWindow(h.page, 1), "09:00-17:00");
  assert.equal(h.savedConfigs().length, 0);
});

test("windows the editor cannot draw are shown reduced and kept until the row is edited", async (t) => {
  const cases = [
    // stored window, shown window, fill width, edit (field and value), window written by the edit
    ["past midnight", { start_hour: 22, start_min: 0, end_hour: 6, end_min: 0 }, "05:59-06:00", "0.0694444%", ["end", "07:00"], "05:59-07:00"],
    ["all day at 09:00", { start_hour: 9, start_min: 0, end_hour: 9, end_min: 0 }, "08:59-09:00", "0.0694444%", ["start", "08:00"], "08:00-09:00"],
    ["all day at 00:00", { start_hour: 0, start_min: 0, end_hour: 0, end_min: 0 }, "00:00-00:00", "0%", ["end", "01:00"], "00:00-01:00"],
    ["end at 24:00", { start_hour: 9, start_min: 0, end_hour: 24, end_min: 0 }, "09:00-23:59", "62.4306%", ["start", "10:00"], "10:00-23:59"],
  ];
  for (const [name, stored, display, fillWidth, [field, value], written] of cases) {
    await t.test(name, async () => {
      const h = await env.open({ config: configWith(0, stored) });
      const s = await shown(h.page, 0);
      assert.equal(`${s.start}-${s.end}`, display);
      assert.equal(s.fillWidth, fillWidth);
      const storedText = windowOf({ ...defaultConfig().days[0], ...stored });
      assert.equal(await recordWindow(h.page, 0), storedText, "showing does not change the record");
      // another row's pill saves the whole record, with this day's window untouched
      await h.page.click(`${row(5)} .day-pill`);
      await h.settle();
      assert.equal(windowOf(h.savedConfigs()[0].days[0]), storedText);
      assert.equal(windowOf(h.readConfigFile().days[0]), storedText);
      // a pill click on the row itself changes only `enabled`
      await h.page.click(`${row(0)} .day-pill`);
      await h.settle();
      assert.equal(h.savedConfigs()[1].days[0].enabled, false);
      assert.equal(windowOf(h.savedConfigs()[1].days[0]), storedText);
      await h.page.click(`${row(0)} .day-pill`);
      await h.page.fill(`${row(0)} .slider__time--${field}`, value);
      await h.settle();
      assert.equal(windowOf(h.readConfigFile().days[0]), written);
    });
  }
});

test("a pill click updates its row in place and saves the whole record", async () => {
  const h = await env.open({ time: at(5, "10:00"), config: { ...defaultConfig(), enabled: true } });
  assert.equal(await h.page.textContent("#status-label"), "Waiting");
  const before = await h.page.$$(`${row(5)}, ${row(5)} .day-pill, ${row(5)} input`);
  await h.page.click(`${row(5)} .day-pill`);
  await h.settle();
  for (const el of before) {
    assert.equal(await el.evaluate((e) => e.isConnected), true, "the row and its controls are the same elements");
  }
  const sat = await h.page.evaluate((sel) => {
    const r = document.querySelector(sel);
    const pill = r.querySelector(".day-pill");
    return {
      off: r.classList.contains("day-row--off"),
      pressed: pill.getAttribute("aria-pressed"),
      title: pill.title,
      disabled: [...r.querySelectorAll("input")].some((x) => x.disabled),
    };
  }, row(5));
  assert.deepEqual(sat, { off: false, pressed: "true", title: "Saturday", disabled: false });
  assert.equal(await h.page.textContent("#status-label"), "Active");
  const expected = { ...defaultConfig(), enabled: true };
  expected.days[5].enabled = true;
  assert.deepEqual(h.savedConfigs(), [expected]);
  assert.deepEqual(h.readConfigFile(), expected);
});

test("the rows keep editing the one record after saves", async () => {
  const h = await env.open({});
  await h.page.click("#master");
  await h.settle();
  await h.page.click(`${row(6)} .day-pill`);
  await h.settle();
  await h.page.fill(`${row(6)} .slider__time--start`, "11:15");
  await h.settle();
  await h.page.click(`${row(0)} .day-pill`);
  await h.settle();
  const last = h.savedConfigs().at(-1);
  assert.equal(last.enabled, true);
  assert.equal(last.days[6].enabled, true);
  assert.equal(windowOf(last.days[6]), "11:15-17:00");
  assert.equal(last.days[0].enabled, false);
  assert.deepEqual(await h.coreConfig(), last);
});

test("a day that is off takes no pointer input on its slider", async () => {
  const h = await env.open({});
  const box = await h.page.locator(`${row(5)} .slider__track`).boundingBox();
  await h.page.mouse.click(box.x + box.width * 0.9, box.y + box.height / 2);
  await h.settle();
  assert.equal(await recordWindow(h.page, 5), "09:00-17:00");
  assert.equal(h.savedConfigs().length, 0);
});
