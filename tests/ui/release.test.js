// What the page tells a host that would end it while nobody looks: whether it holds anything of
// its own that would be lost (pageIsIdle), and when a page loaded afresh shows its settings
// (pageShown), so that the host's picture of the old one can give way.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { suite, at, defaultConfig } = require("./harness");

const env = suite();

const ON = { ...defaultConfig(), enabled: true };
const mondayStart = "#schedule .day-row:nth-child(1) .slider__time--start";
const mondayStartHandle = "#schedule .day-row:nth-child(1) .slider__input >> nth=0";

const idle = (page) => page.evaluate(() => pageIsIdle());

// The pointer held down on the Monday start handle, wherever that handle is drawn.
async function pressHandle(page) {
  const box = await page.locator(mondayStartHandle).boundingBox();
  const share = Number(await page.locator(mondayStartHandle).inputValue()) / 1439;
  await page.mouse.move(box.x + 8 + share * (box.width - 16), box.y + box.height / 2);
  await page.mouse.down();
}

// [what the person is doing, how it starts, how it ends]: busy from the start to the end, idle
// before and after.
const BUSY = [
  [
    "a key capture started with the pointer",
    (page) => page.click("#key-change"),
    (page) => page.click("#key-cancel"),
  ],
  [
    "a key capture started from the keyboard, the key recorded, not yet saved",
    async (page) => {
      await page.focus("#key-change");
      await page.keyboard.press("Enter");
      await page.keyboard.press("F9");
    },
    (page) => page.click("#key-save"),
  ],
  ["the pointer held down on a handle", pressHandle, (page) => page.mouse.up()],
  [
    "a handle being dragged",
    async (page) => {
      await pressHandle(page);
      const box = await page.locator(mondayStartHandle).boundingBox();
      await page.mouse.move(box.x + box.width / 4, box.y + box.height / 2, { steps: 5 });
    },
    (page) => page.mouse.up(),
  ],
  [
    "a time typed into a field and not yet taken",
    async (page) => {
      await page.focus(mondayStart);
      // What the field holds while the person types, before the change event that takes it.
      await page.$eval(mondayStart, (field) => {
        field.value = "10:45";
      });
    },
    (page) => page.$eval(mondayStart, (field) => field.dispatchEvent(new Event("change"))),
  ],
  [
    "a time half typed (the field holds no time yet)",
    async (page) => {
      await page.focus(mondayStart);
      await page.$eval(mondayStart, (field) => {
        field.value = "";
      });
    },
    // Left as it is, the field is drawn again from the handle (an invalid time changes nothing).
    (page) => page.$eval(mondayStart, (field) => field.dispatchEvent(new Event("change"))),
  ],
];

for (const [name, start, end] of BUSY) {
  test(`the page is not idle during ${name}, and idle again after it`, async () => {
    const h = await env.open({ config: ON, time: at(0, "10:00") });
    assert.equal(await idle(h.page), true, "before");
    await start(h.page);
    await h.settle();
    assert.equal(await idle(h.page), false, "during");
    await end(h.page);
    await h.settle();
    assert.equal(await idle(h.page), true, "after");
  });
}

test("a time typed and taken leaves the page idle, with the time saved", async () => {
  const h = await env.open({ config: ON, time: at(0, "10:00") });
  await h.page.fill(mondayStart, "10:45");
  await h.page.$eval(mondayStart, (field) => field.dispatchEvent(new Event("change")));
  await h.settle();
  assert.equal(await idle(h.page), true);
  const saved = h.savedConfigs().at(-1);
  assert.ok(saved, "the typed time was saved");
  assert.deepEqual([saved.days[0].start_hour, saved.days[0].start_min], [10, 45]);
});

// [settings answered, shown after 5 s of page time]
const SHOWN = [
  ["the settings come", null, true],
  ["the settings never come (the page stays inert)", (cmd) => cmd === "get_config", false],
];

for (const [name, fail, expected] of SHOWN) {
  test(`pageShown: ${name}`, async () => {
    const h = await env.open({ config: ON, time: at(0, "10:00"), fail: fail ?? undefined, ready: !fail });
    await h.page.evaluate(() => {
      window.shownYet = false;
      pageShown().then((value) => {
        window.shownYet = value;
      });
    });
    await h.advance(5000);
    await h.settle();
    assert.equal(await h.page.evaluate(() => window.shownYet), expected);
  });
}
