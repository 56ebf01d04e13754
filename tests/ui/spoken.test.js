// What a screen reader is told about the page, as Chromium exposes it: the controls' names,
// roles and states, the handles' value texts, the one status region and what is written to it,
// and where the keyboard focus goes when the permission popover opens and closes. The same
// names and announcements in the program's own engine are walked by tests/e2e/atspi_tree.py.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { suite, at, coreDefaultKey, defaultConfig, presenceReport, accessibleOf } = require("./harness");

const env = suite();
const on = { ...defaultConfig(), enabled: true };
const DAYS = ["Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"];
const mondayRow = "#schedule .day-row:nth-child(1)";

test("names, roles and states of the controls, switched off and on", async () => {
  // [role, name, state options, visible text or null]
  const off = [
    ["switch", "Keep me present", { checked: false }, "Off"],
    ["button", "Permission info", { expanded: false }, "?"],
    ...DAYS.map((day, i) => ["button", day, { pressed: i < 5 }, day.slice(0, 3)]),
    ["group", "Key", {}, coreDefaultKey()],
  ];
  const switchedOn = [
    ["switch", "Keep me present", { checked: true }, "On"],
    // without the permission, the dot shows, and the name says what it means
    ["button", "Permission info, needs attention", { expanded: false }, "?"],
  ];
  const h = await env.open({ trusted: false });
  for (const [label, rows] of [
    ["switched off", off],
    ["switched on", switchedOn],
  ]) {
    if (label === "switched on") {
      await h.page.click("#master");
      await h.settle();
    }
    for (const [role, name, state, text] of rows) {
      const found = h.page.getByRole(role, { name, exact: true, ...state });
      const what = `${label}: one ${role} named "${name}" in state ${JSON.stringify(state)}`;
      assert.equal(await found.count(), 1, what);
      assert.equal(await found.innerText(), text, `${what}: its visible text stays as it was`);
    }
  }
  assert.equal(await h.page.isVisible("#perm-dot"), true);
});

test("the key chip is a group named by the Key title and stays a polite live region", async () => {
  const h = await env.open({});
  const chip = await h.page.evaluate(() => {
    const el = document.getElementById("key-chip");
    return {
      role: el.getAttribute("role"),
      labelledBy: document.getElementById(el.getAttribute("aria-labelledby")).textContent,
      live: el.getAttribute("aria-live"),
    };
  });
  assert.deepEqual(chip, { role: "group", labelledBy: "Key", live: "polite" });
});

// A handle's value is minutes; it is read out as the time its field shows.
test("each handle's value text is its time, after drags, keys and typed times", async () => {
  const h = await env.open({ config: { ...on, theme: "light" } });
  const handles = h.page.locator(`${mondayRow} .slider__input`);
  const shown = () =>
    h.page.evaluate((sel) => {
      const row = document.querySelector(sel);
      const [start, end] = row.querySelectorAll(".slider__input");
      return {
        text: [start, end].map((r) => r.getAttribute("aria-valuetext")),
        fields: [...row.querySelectorAll(".slider__time")].map((f) => f.value),
      };
    }, mondayRow);
  // The start handle taken at minute `from` and moved to minute `to`, still held.
  const holdAndDrag = async (from, to) => {
    const box = await handles.nth(0).boundingBox();
    const x = (minute) => box.x + 9 + ((box.width - 18) * minute) / 1440;
    const y = box.y + box.height / 2;
    await h.page.mouse.move(x(from), y);
    await h.page.mouse.down();
    await h.page.mouse.move(x(to), y, { steps: 6 });
  };
  // [what the user does, value texts of the start and end handles]
  const steps = [
    ["nothing yet", async () => {}, ["09:00", "17:00"]],
    ["the start handle held and dragged to 07:00, not yet released", () => holdAndDrag(540, 420), ["07:00", "17:00"]],
    ["the handle released", () => h.page.mouse.up(), ["07:00", "17:00"]],
    ["End on the start handle: one minute before the end", () => handles.nth(0).press("End"), ["16:59", "17:00"]],
    ["Home on the start handle", () => handles.nth(0).press("Home"), ["00:00", "17:00"]],
    ["Page Up on the end handle, snapped to the quarter hour", () => handles.nth(1).press("PageUp"), ["00:00", "19:30"]],
    ["End on the end handle: 23:59", () => handles.nth(1).press("End"), ["00:00", "23:59"]],
    [
      "07:30 typed into the start field",
      async () => {
        await h.page.fill(`${mondayRow} .slider__time--start`, "07:30");
        await h.page.dispatchEvent(`${mondayRow} .slider__time--start`, "change");
      },
      ["07:30", "23:59"],
    ],
    [
      "a pill click on another row",
      () => h.page.click("#schedule .day-row:nth-child(6) .day-pill"),
      ["07:30", "23:59"],
    ],
  ];
  for (const [what, act, expected] of steps) {
    await act();
    await h.settle();
    const now = await shown();
    assert.deepEqual(now.text, expected, what);
    assert.deepEqual(now.fields, expected, `${what}: the fields show the same`);
  }
  const saturday = await h.page.evaluate(() =>
    [...document.querySelectorAll("#schedule .day-row:nth-child(6) .slider__input")].map((r) =>
      r.getAttribute("aria-valuetext")
    )
  );
  assert.deepEqual(saturday, ["09:00", "17:00"]);
});

// Every text written to the status region from now on, in order.
function recordAnnouncements(page) {
  return page.evaluate(() => {
    window.__said = [];
    new MutationObserver(() => window.__said.push(document.getElementById("status-announce").textContent)).observe(
      document.getElementById("status-announce"),
      { childList: true, characterData: true, subtree: true }
    );
  });
}

async function said(page) {
  const texts = await page.evaluate(() => window.__said.splice(0));
  return texts;
}

test("the status region is hidden, polite, separate from the badge, the note and the presses line", async () => {
  const h = await env.open({});
  const region = await h.page.evaluate(() => {
    const el = document.getElementById("status-announce");
    const box = el.getBoundingClientRect();
    const others = ["status", "status-note", "presence-line", "master"].map((id) => document.getElementById(id));
    return {
      role: el.getAttribute("role"),
      live: el.getAttribute("aria-live"),
      text: el.textContent,
      size: [box.width, box.height],
      position: getComputedStyle(el).position,
      separate: others.every((o) => !el.contains(o) && !o.contains(el)),
    };
  });
  // nothing is said for the page's first picture
  assert.deepEqual(region, { role: "status", live: "polite", text: "", size: [1, 1], position: "absolute", separate: true });
});

test("the status region speaks when the state or the note changes, and only then", async (t) => {
  // [case, page options, steps of [what the user or the clock does, texts said]]
  const cases = [
    [
      "Monday 10:00, inside the window",
      { time: at(0, "10:00"), config: { ...defaultConfig(), theme: "light" } },
      [
        ["switch on", (h) => h.page.click("#master"), ["Active. Keeping you present."]],
        ["the 30-second refresh", (h) => h.advance(30000), []],
        ["the theme button, a save that changes no state", (h) => h.page.click("#theme"), []],
        ["Open on startup, a save that changes no state", (h) => h.page.click(".check__label"), []],
        ["switch off", (h) => h.page.click("#master"), ["Off."]],
        ["the refresh while off", (h) => h.advance(30000), []],
      ],
    ],
    [
      "Monday 18:00, after the window",
      { time: at(0, "18:00"), config: { ...defaultConfig(), theme: "light" } },
      [
        ["switch on", (h) => h.page.click("#master"), ["Waiting until 9 AM Tue."]],
        [
          "Tuesday's start typed as 10:00",
          async (h) => {
            await h.page.fill("#schedule .day-row:nth-child(2) .slider__time--start", "10:00");
            await h.page.dispatchEvent("#schedule .day-row:nth-child(2) .slider__time--start", "change");
          },
          ["Waiting until 10 AM Tue."],
        ],
        ["Wednesday's end typed, which changes no note", async (h) => {
          await h.page.fill("#schedule .day-row:nth-child(3) .slider__time--end", "18:00");
          await h.page.dispatchEvent("#schedule .day-row:nth-child(3) .slider__time--end", "change");
        }, []],
        [
          "every weekday pill off",
          async (h) => {
            for (let i = 1; i <= 5; i++) await h.page.click(`#schedule .day-row:nth-child(${i}) .day-pill`);
          },
          ["Waiting until 9 AM Wed.", "Waiting until 9 AM Thu.", "Waiting until 9 AM Fri.", "Waiting. No active days scheduled."],
        ],
      ],
    ],
    [
      "switched on at Monday 08:59:30, the window opens with the clock",
      { time: at(0, "08:59") + 30000, config: { ...on, theme: "light" } },
      [
        ["the refresh at 09:00", (h) => h.advance(30000), ["Active. Keeping you present."]],
        ["the refresh at 09:00:30", (h) => h.advance(30000), []],
      ],
    ],
  ];
  for (const [name, options, steps] of cases) {
    await t.test(name, async () => {
      const h = await env.open(options);
      assert.equal(await h.page.textContent("#status-announce"), "", "nothing said for the first picture");
      await recordAnnouncements(h.page);
      for (const [what, act, expected] of steps) {
        await act(h);
        await h.settle();
        assert.deepEqual(await said(h.page), expected, what);
      }
    });
  }
});

test("the popover takes the focus when it opens and gives it back to ? when it closes", async (t) => {
  const focused = (page) =>
    page.evaluate(() => {
      const el = document.activeElement;
      return el === document.body || el === null ? "body" : el.id || el.className;
    });
  const state = async (page) => ({
    open: await page.isVisible("#perm"),
    expanded: await page.getAttribute("#perm-help", "aria-expanded"),
    focus: await focused(page),
  });
  const opened = { open: true, expanded: "true", focus: "perm" };
  const closed = { open: false, expanded: "false", focus: "perm-help" };

  await t.test("by keyboard; Escape leaves it open", async () => {
    const h = await env.open({ trusted: false });
    assert.equal(await h.page.getAttribute("#perm-help", "aria-controls"), "perm");
    assert.equal(await h.page.getByRole("dialog", { name: "Permission info", exact: true }).count(), 0, "hidden");
    await h.page.focus("#perm-help");
    await h.page.keyboard.press("Enter");
    assert.deepEqual(await state(h.page), opened);
    assert.equal(await h.page.getByRole("dialog", { name: "Permission info", exact: true }).count(), 1);
    assert.equal(await h.page.getAttribute("#perm", "tabindex"), "-1");
    await h.page.keyboard.press("Escape");
    assert.deepEqual(await state(h.page), opened, "Escape");
    await h.page.keyboard.press("Tab");
    assert.equal(await focused(h.page), "perm-enable", "Tab goes on into the popover");
    await h.page.keyboard.press("Shift+Tab");
    assert.equal(await focused(h.page), "perm-help", "? comes just before it");
    await h.page.keyboard.press("Enter");
    assert.deepEqual(await state(h.page), closed);
  });

  await t.test("by mouse: ?, a click on the background, a click on a control", async () => {
    const h = await env.open({ trusted: false });
    await h.page.click("#perm-help");
    assert.deepEqual(await state(h.page), opened);
    await h.page.click("#perm-text");
    assert.deepEqual(await state(h.page), { ...opened, focus: "perm" }, "a click on its text");
    await h.page.click("#perm-help");
    assert.deepEqual(await state(h.page), closed, "? again");
    await h.page.click("#perm-help");
    await h.page.click(".eyebrow >> nth=0");
    assert.deepEqual(await state(h.page), closed, "a click on the background");
    await h.page.click("#perm-help");
    await h.page.click(`${mondayRow} .slider__time--start`);
    assert.deepEqual(
      await state(h.page),
      { open: false, expanded: "false", focus: "slider__time slider__time--start" },
      "a control clicked outside keeps the focus it took"
    );
  });
});

test("the popover is a dialog named by its title and described by its text, in every text it shows", async (t) => {
  // [page options, the start of the text it is described by]
  const cases = [
    ["without the permission", { trusted: false }, "macOS needs Accessibility permission"],
    ["with the permission", { trusted: true }, "Accessibility is on."],
    [
      "Linux, the portal's grant stopped",
      {
        platform: "linux",
        route: "portal",
        trusted: false,
        answer: (cmd) => (cmd === "get_presence_report" ? presenceReport({ route: "portal", grant: "stopped" }) : undefined),
      },
      "You stopped your desktop's remote desktop permission",
    ],
  ];
  for (const [name, options, start] of cases) {
    await t.test(name, async () => {
      const h = await env.open(options);
      await h.page.click("#perm-help");
      await h.settle();
      // line breaks and spaces alike are a pause when read
      const words = (text) => text.replace(/\s+/g, " ").trim();
      const text = words(await h.page.innerText("#perm-text"));
      assert.ok(text.startsWith(start), `the popover shows ${JSON.stringify(text)}`);
      const dialog = await accessibleOf(h.page, "#perm");
      assert.deepEqual({ ...dialog, description: words(dialog.description) }, { role: "dialog", name: "Permission info", description: text });
      // the title is for screen readers: the popover looks as it did
      assert.deepEqual(await h.page.locator("#perm-title").boundingBox().then((b) => [b.width, b.height]), [1, 1]);
    });
  }
});
