// Who says what: every announcement goes to the host when it offers window.nodvane.announce, and
// then no live region of the page speaks; without it, the page's own live regions speak as before.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { suite, at, defaultConfig, presenceReport } = require("./harness");

const env = suite();

const light = { ...defaultConfig(), theme: "light" };
const PORTAL_LINE =
  "Key presses are not reaching this desktop. The desktop's permission to send keys was stopped or refused: " +
  "click ? and Enable.";
const SAVE_PROBLEM = "could not write the settings file: disk full";

// Every line added to the page's hidden status region from now on, in order, and any other
// change to its text. Lines written in one go are each seen, though the observer hears of them
// together.
function listenToStatusRegion(page) {
  return page.evaluate(() => {
    window.__regionSaid = [];
    const region = document.getElementById("status-announce");
    new MutationObserver((records) => {
      for (const record of records) {
        if (record.type === "characterData") window.__regionSaid.push(record.target.textContent);
        for (const node of record.addedNodes) window.__regionSaid.push(node.textContent);
      }
    }).observe(region, { childList: true, characterData: true, subtree: true });
  });
}

const regionSaid = (page) => page.evaluate(() => window.__regionSaid.splice(0));

// The page's live regions and what they hold.
function liveRegions(page) {
  return page.evaluate(() =>
    ["status-announce", "presence-line", "save-error", "key-chip"].map((id) => {
      const el = document.getElementById(id);
      return [id, el.getAttribute("role"), el.getAttribute("aria-live")];
    })
  );
}

const keyboardChange = async (h) => {
  await h.page.focus("#key-change");
  await h.page.keyboard.press("Enter");
};
const controlF9 = (h) => h.page.keyboard.press("Control+F9");

// [case, page options, steps of [what the user or the clock does, texts the host is given, texts
// the status region says without the host]]. The presence line and the save error are live regions
// of their own without the host, so the status region does not say them.
const CASES = [
  [
    "the switch, the theme, Reset and a keyboard capture cancelled",
    { time: at(0, "10:00"), config: light },
    [
      ["switch on", (h) => h.page.click("#master"), ["Active. Keeping you present."], ["Active. Keeping you present."]],
      ["the theme button", (h) => h.page.click("#theme"), [], []],
      ["the 30-second refresh", (h) => h.advance(30000), [], []],
      ["Reset", (h) => h.page.click("#key-reset"), ["Key reset to F15"], ["Key reset to F15"]],
      [
        "Change from the keyboard",
        keyboardChange,
        ["Press the key combination; Escape cancels"],
        ["Press the key combination; Escape cancels"],
      ],
      ["Control+F9", controlF9, ["Control+F9 recorded. Save or Cancel"], ["Control+F9 recorded. Save or Cancel"]],
      ["Escape", (h) => h.page.keyboard.press("Escape"), ["Key unchanged: F15"], ["Key unchanged: F15"]],
      ["switch off", (h) => h.page.click("#master"), ["Off."], ["Off."]],
    ],
  ],
  [
    "a key saved from the keyboard, then a capture cancelled names the saved key",
    { time: at(0, "10:00"), config: { ...light, key: { key: "K", modifiers: ["Alt"] } } },
    [
      ["Change from the keyboard", keyboardChange, ["Press the key combination; Escape cancels"], ["Press the key combination; Escape cancels"]],
      ["Control+F9", controlF9, ["Control+F9 recorded. Save or Cancel"], ["Control+F9 recorded. Save or Cancel"]],
      // the focus goes back to Change, described by the key now set
      ["Enter on Save", (h) => h.page.keyboard.press("Enter"), ["Key saved: Control+F9"], ["Key saved: Control+F9"]],
      ["Change from the keyboard again", keyboardChange, ["Press the key combination; Escape cancels"], ["Press the key combination; Escape cancels"]],
      ["Escape before any key", (h) => h.page.keyboard.press("Escape"), ["Key unchanged: Control+F9"], ["Key unchanged: Control+F9"]],
      ["a capture by pointer, Escape", async (h) => {
        await h.page.click("#key-change");
        await h.page.keyboard.press("KeyQ");
        await h.page.keyboard.press("Escape");
      }, [], []],
    ],
  ],
  [
    "presses the desktop does not count",
    {
      time: at(0, "10:00"),
      config: { ...light, enabled: true },
      answer: (cmd) =>
        cmd === "get_presence_report"
          ? presenceReport({ route: "portal", seconds_since_press: 3, result: "not counted", not_counted_in_a_row: 2 })
          : undefined,
    },
    [
      ["the next poll", (h) => h.advance(2500), [PORTAL_LINE], []],
      ["the polls after it, with the same report", (h) => h.advance(5000), [], []],
      ["switch off, which takes the line away", (h) => h.page.click("#master"), ["Off."], ["Off."]],
    ],
  ],
  [
    "a save the core could not write",
    { time: at(0, "10:00"), config: light, fail: (cmd) => (cmd === "set_config" ? SAVE_PROBLEM : false) },
    [
      // the save's answer brings the problem before the badge is drawn again
      ["switch on", (h) => h.page.click("#master"), [SAVE_PROBLEM, "Active. Keeping you present."], ["Active. Keeping you present."]],
      ["the theme button, which fails the same way", (h) => h.page.click("#theme"), [], []],
    ],
  ],
];

for (const [name, options, steps] of CASES) {
  test(`with the host speaking, it alone is given the texts: ${name}`, async () => {
    const h = await env.open({ ...options, announce: true });
    assert.deepEqual(await h.announced(), [], "nothing said for the first picture");
    await listenToStatusRegion(h.page);
    for (const [what, act, hostSaid] of steps) {
      await act(h);
      await h.settle();
      assert.deepEqual(await h.announced(), hostSaid, what);
      assert.deepEqual(await regionSaid(h.page), [], `${what}: the status region stays silent`);
      assert.equal(await h.page.textContent("#status-announce"), "", `${what}: the status region stays empty`);
    }
  });

  test(`without the host, the status region speaks as before: ${name}`, async () => {
    const h = await env.open(options);
    assert.equal(await h.page.evaluate(() => "announce" in window.nodvane), false);
    await listenToStatusRegion(h.page);
    for (const [what, act, , regionTexts] of steps) {
      await act(h);
      await h.settle();
      assert.deepEqual(await regionSaid(h.page), regionTexts, what);
    }
  });
}

test("with the host speaking, the page's live regions are plain text; without it they stay live", async (t) => {
  // [host speaks, [id, role, aria-live] of the status region, presence line, save error, key area]
  const cases = [
    [
      false,
      [
        ["status-announce", "status", "polite"],
        ["presence-line", "status", "polite"],
        ["save-error", "alert", null],
        ["key-chip", "group", "polite"],
      ],
    ],
    [
      true,
      [
        ["status-announce", "status", "polite"],
        ["presence-line", null, null],
        ["save-error", null, null],
        ["key-chip", "group", null],
      ],
    ],
  ];
  for (const [announce, expected] of cases) {
    await t.test(announce ? "with the host" : "without the host", async () => {
      const h = await env.open({ announce });
      assert.deepEqual(await liveRegions(h.page), expected);
    });
  }
});

test("the presence line and the save error look the same whoever speaks them", async () => {
  const shown = async (announce) => {
    const h = await env.open({
      announce,
      time: at(0, "10:00"),
      config: { ...light, enabled: true },
      fail: (cmd) => (cmd === "set_config" ? SAVE_PROBLEM : false),
      answer: (cmd) =>
        cmd === "get_presence_report"
          ? presenceReport({ route: "portal", seconds_since_press: 3, result: "not counted", not_counted_in_a_row: 2 })
          : undefined,
    });
    await h.page.click("#theme");
    await h.advance(2500);
    await h.settled();
    const look = await h.page.evaluate(() =>
      ["presence-line", "save-error"].map((id) => {
        const el = document.getElementById(id);
        const box = el.getBoundingClientRect();
        const style = getComputedStyle(el);
        return { text: el.textContent, box: [box.x, box.y, box.width, box.height], colour: style.color, display: style.display };
      })
    );
    return look;
  };
  const withHost = await shown(true);
  assert.deepEqual(
    withHost.map((l) => l.text),
    [PORTAL_LINE, SAVE_PROBLEM]
  );
  assert.deepEqual(withHost, await shown(false));
});
