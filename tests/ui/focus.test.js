// Where the keyboard focus is: on the first control when the page opens, and, after a control is
// pressed from the keyboard, still on that control, or on the one that takes its place while it is
// hidden. A focus that falls off the page leaves a screen reader with nothing to read and sends
// the next Tab back to the top.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { suite, at, defaultConfig } = require("./harness");

const env = suite();

const row = (i) => `#schedule .day-row:nth-child(${i + 1})`;

// The focused control by its id, or by its name where it has none (the schedule's controls).
function focused(page) {
  return page.evaluate(() => {
    const el = document.activeElement;
    if (el === null || el === document.body) return "nothing";
    return el.id ? `#${el.id}` : `${el.className} "${el.getAttribute("aria-label")}"`;
  });
}

const recordF9 = async (page) => {
  await page.focus("#key-change");
  await page.keyboard.press("Enter");
  await page.keyboard.press("F9");
};

// [control, what comes first, the control focused, the key pressed on it, the control focused
// afterwards, whether the press saves]
const ROWS = [
  ["the switch", null, "#master", "Space", "#master", true],
  ["a day that is on", null, `${row(0)} .day-pill`, "Space", 'day-pill "Monday"', true],
  ["a day that is off", null, `${row(5)} .day-pill`, "Enter", 'day-pill "Saturday"', true],
  ["a start handle", null, `${row(1)} .slider__input >> nth=0`, "ArrowRight", 'slider__input "Tuesday start"', true],
  ["an end handle", null, `${row(2)} .slider__input >> nth=1`, "PageDown", 'slider__input "Wednesday end"', true],
  ["a start field", null, `${row(0)} .slider__time--start`, "ArrowUp", 'slider__time slider__time--start "Monday start"', true],
  ["an end field", null, `${row(4)} .slider__time--end`, "ArrowDown", 'slider__time slider__time--end "Friday end"', true],
  ["the theme button", null, "#theme", "Enter", "#theme", true],
  ["Open on startup", null, "#startup", "Space", "#startup", true],
  // Change is hidden while the key is captured: the key area holds the focus instead
  ["Change, by Enter", null, "#key-change", "Enter", "#key-chip", false],
  ["Change, by Space", null, "#key-change", "Space", "#key-chip", false],
  // Save and Cancel are hidden once pressed, and Change shows again
  ["Save", recordF9, "#key-save", "Enter", "#key-change", true],
  ["Cancel", recordF9, "#key-cancel", "Space", "#key-change", false],
  ["Reset", null, "#key-reset", "Enter", "#key-reset", true],
];

for (const [name, before, selector, key, expected, saves] of ROWS) {
  test(`the focus stays after a key press: ${name}`, async () => {
    const h = await env.open({ time: at(0, "10:00"), config: { ...defaultConfig(), enabled: true } });
    if (before) await before(h.page);
    await h.page.focus(selector);
    await h.page.keyboard.press(key);
    await h.settle();
    assert.equal(await focused(h.page), expected, "right after the press");
    // the answers to the save have come and everything they redraw is drawn
    await h.advance(2500);
    assert.equal(await focused(h.page), expected, "once the page has redrawn");
    assert.equal(h.savedConfigs().length, saves ? 1 : 0, "the press did what it does");
  });
}

test("the page opens with the focus on its first control", async (t) => {
  // [page options, the control focused]
  const cases = [
    ["settings read", {}, "#perm-help"],
    ["settings not read: the static page", { ready: false, fail: (cmd) => cmd === "get_config" }, "#perm-help"],
  ];
  for (const [name, options, expected] of cases) {
    await t.test(name, async () => {
      const h = await env.open(options);
      await h.page.waitForFunction(() => document.activeElement !== document.body);
      assert.equal(await focused(h.page), expected);
      // it is where the keyboard starts: Tab goes on to the next control
      await h.page.keyboard.press("Tab");
      assert.equal(await focused(h.page), "#theme");
    });
  }
});
