// Accessibility of the page: axe-core run on it in every state a user meets (both themes, switch
// on and off, popover open, key capture, presses not counted), and the names that assistive
// technology reads out for the schedule's controls, the theme button and the page heading.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const { suite, at, defaultConfig, presenceReport, accessibleOf } = require("./harness");

const env = suite();
const AXE_SOURCE = fs.readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");

// Colour pairs of the design's own palette that fall short of the contrast axe asks for. They are
// accepted as they are, each for its elements and only at the ratio measured in that theme, so a
// colour that gets worse, or a shortfall anywhere else, still fails.
const PALETTE_SHORTFALLS = [
  {
    selector: ".status--active #status-label",
    pair: "--green on --mint at 55 % over --bg (active badge)",
    ratio: { light: 4.36, dark: 1.44 },
  },
  {
    selector: ".status--waiting #status-label",
    pair: "--purple-300 on --purple-300 at 38 % over --bg (waiting badge)",
    ratio: { dark: 4.31 },
  },
  {
    selector: ".status--off #status-label",
    pair: "--accent2-600 on --accent2-500 at 18 % over --bg (off badge)",
    ratio: { light: 3.43, dark: 3.02 },
  },
  {
    selector: ".day-row:not(.day-row--off) .slider__ticks span",
    pair: "--muted at opacity 0.7 over --bg (hour ticks)",
    ratio: { light: 4.21 },
  },
  {
    selector: ".day-row--off .slider__ticks span",
    pair: "--muted at opacity 0.7 in a row at opacity 0.42 (hour ticks of a day that is off)",
    ratio: { light: 1.69, dark: 2 },
  },
  {
    selector: ".day-row--off .day-pill",
    pair: "--muted on --secondary in a row at opacity 0.42 (pill of a day that is off)",
    ratio: { light: 2.19, dark: 2.92 },
  },
  {
    selector: ".keys--capturing .cap",
    pair: "--brace on --purple-300 at 24 % over --bg (caps while recording)",
    ratio: { dark: 4.38 },
  },
];
const RATIO_TOLERANCE = 0.02;

// The day pills show "Mon" … "Sun" and are named "Monday" … "Sunday", which axe's label-in-name
// rule takes for a mismatch (it looks for the visible word itself in the name). Accepted for the
// pills alone, and only while each name spells out its visible abbreviation, so that any other
// difference between a pill's text and its name still fails.
const SPELLED_OUT = { rule: "label-content-name-mismatch", selector: ".day-pill" };

// Runs axe-core's default rules on the page as it stands and returns every finding, each with the
// shortfall it is accepted as, if any. The page clock is paused and axe paces its rules with
// timers, so the clock is stepped until the run has finished.
async function audit(page) {
  await page.setViewportSize({ width: 460, height: 1200 }); // every row on screen, none scrolled away
  await page.mouse.move(0, 0);
  // colours are read mid-way through neither the entrance nor a theme's transitions
  await page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((a) => a.effect.getComputedTiming().endTime !== Infinity)
        .map((a) => a.finished)
    )
  );
  if (!(await page.evaluate(() => "axe" in window))) await page.evaluate(AXE_SOURCE);
  await page.evaluate(() => {
    window.__axeResult = undefined;
    window.axe.run(document).then(
      (result) => (window.__axeResult = result),
      (err) => (window.__axeResult = { error: String(err) })
    );
  });
  while (!(await page.evaluate(() => window.__axeResult !== undefined))) await page.clock.runFor(1);

  return page.evaluate(([shortfalls, spelled]) => {
    const result = window.__axeResult;
    if (result.error) throw new Error(result.error);
    const theme = document.documentElement.dataset.theme;
    const findings = [];
    for (const violation of result.violations) {
      for (const node of violation.nodes) {
        const element = document.querySelector(node.target[0]);
        const contrast = node.any.find((check) => check.id === "color-contrast");
        const ratio = contrast ? contrast.data.contrastRatio : null;
        const accepted =
          violation.id === "color-contrast" && element
            ? shortfalls.find((s) => element.matches(s.selector) && theme in s.ratio && Math.abs(s.ratio[theme] - ratio) <= s.tolerance)
            : undefined;
        const name = element ? element.getAttribute("aria-label") || "" : "";
        const spelledOut =
          violation.id === spelled.rule &&
          element !== null &&
          element.matches(spelled.selector) &&
          element.textContent.length > 0 &&
          name.length > element.textContent.length &&
          name.startsWith(element.textContent);
        findings.push({
          rule: violation.id,
          impact: node.impact,
          target: node.target.join(" "),
          theme,
          ratio,
          accepted: accepted ? accepted.selector : spelledOut ? spelled.selector : null,
        });
      }
    }
    return findings;
  }, [PALETTE_SHORTFALLS.map((s) => ({ ...s, tolerance: RATIO_TOLERANCE })), SPELLED_OUT]);
}

const on = { ...defaultConfig(), enabled: true };
const recordCtrlK = async (page) => {
  await page.click("#key-change");
  await page.keyboard.down("Control");
  await page.keyboard.down("KeyK");
};
const openPopover = (page) => page.click("#perm-help");
// The core reports presses the desktop did not count; the next poll shows the line under the note.
const notCounted = {
  answer: (cmd) =>
    cmd === "get_presence_report"
      ? presenceReport({ route: "portal", seconds_since_press: 3, result: "not counted", not_counted_in_a_row: 2 })
      : undefined,
};
// A Linux core still finding out the route, and one whose portal grant the person stopped.
const linuxReport = (fields) => ({
  platform: "linux",
  route: "portal",
  answer: (cmd) =>
    cmd === "get_presence_report"
      ? presenceReport(fields)
      : cmd === "input_permission_granted"
        ? false
        : undefined,
});
const nextPoll = async (page, h) => {
  await h.advance(2500);
  assert.notEqual(await page.textContent("#presence-line"), "", "the line is shown");
};

// [name, page options, what the user does first, theme the page must show]
const STATES = [
  ["light, switched on, default schedule", { config: { ...on, theme: "light" } }, null, "light"],
  ["dark, switched on, default schedule", { config: { ...on, theme: "dark" } }, null, "dark"],
  ["light, switched off, default settings", { time: at(0, "10:00") }, null, "light"],
  ["dark, switched off, default settings", { time: at(0, "21:00") }, null, "dark"],
  ["light, waiting", { time: at(5, "10:00"), config: { ...on, theme: "light" } }, null, "light"],
  ["dark, waiting", { time: at(5, "10:00"), config: { ...on, theme: "dark" } }, null, "dark"],
  // the popover covers the badge, which the two states above check
  ["light, waiting, popover open without permission", { time: at(5, "10:00"), trusted: false, config: { ...on, theme: "light" } }, openPopover, "light"],
  ["dark, waiting, popover open with permission", { time: at(5, "10:00"), config: { ...on, theme: "dark" } }, openPopover, "dark"],
  ["light, switched on, presses not counted", { ...notCounted, config: { ...on, theme: "light" } }, nextPoll, "light"],
  ["dark, switched on, presses not counted", { ...notCounted, config: { ...on, theme: "dark" } }, nextPoll, "dark"],
  ["light, Linux, popover open while the route is found out", { ...linuxReport({ route: "unknown", grant: "unknown" }), config: { ...on, theme: "light" } }, openPopover, "light"],
  ["dark, Linux, popover open after the portal's grant was stopped", { ...linuxReport({ route: "portal", grant: "stopped" }), config: { ...on, theme: "dark" } }, openPopover, "dark"],
  ["light, recording Ctrl then K", { config: { ...on, theme: "light" } }, recordCtrlK, "light"],
  ["dark, recording Ctrl then K", { config: { ...on, theme: "dark" } }, recordCtrlK, "dark"],
];

const acceptedSeen = new Set();
let statesAudited = 0;

for (const [name, options, act, theme] of STATES) {
  test(`axe finds nothing beyond the palette's own contrast: ${name}`, async () => {
    const h = await env.open(options);
    if (act) await act(h.page, h);
    await h.settle();
    assert.equal(await h.page.getAttribute("html", "data-theme"), theme);
    const findings = await audit(h.page);
    for (const f of findings) if (f.accepted) acceptedSeen.add(f.accepted);
    assert.deepEqual(
      findings.filter((f) => !f.accepted),
      [],
      "axe reported findings that are neither fixed nor an accepted palette shortfall"
    );
    statesAudited++;
  });
}

test("every accepted palette shortfall and the pills' spelled-out names still occur", (t) => {
  if (statesAudited !== STATES.length) {
    t.skip("only some of the page states were audited");
    return;
  }
  assert.deepEqual(
    [...PALETTE_SHORTFALLS.map((s) => s.selector), SPELLED_OUT.selector].filter((sel) => !acceptedSeen.has(sel)),
    [],
    "an accepted finding no longer occurs: drop it from the list"
  );
});

const DAYS = ["Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"];

test("each time field and handle is named after its day and its end, also after a day is turned on", async () => {
  const h = await env.open({ config: { ...on, theme: "light" } });
  const names = () =>
    h.page.evaluate(() =>
      [...document.querySelectorAll("#schedule .day-row")].map((row) =>
        [".slider__time--start", ".slider__time--end", ".slider__input"].flatMap((sel) =>
          [...row.querySelectorAll(sel)].map((el) => el.getAttribute("aria-label"))
        )
      )
    );
  const expected = DAYS.map((day) => [`${day} start`, `${day} end`, `${day} start`, `${day} end`]);
  assert.deepEqual(await names(), expected);

  // the names as the browser exposes them: one time field and one slider per name
  for (const day of ["Monday", "Sunday"]) {
    for (const end of ["start", "end"]) {
      assert.equal(await h.page.getByRole("slider", { name: `${day} ${end}`, exact: true }).count(), 1);
      assert.equal(await h.page.getByLabel(`${day} ${end}`, { exact: true }).count(), 2);
    }
  }
  // a pill turns its row's controls on
  await h.page.getByRole("button", { name: "Saturday", exact: true }).click();
  await h.settle();
  assert.deepEqual(await names(), expected);
  assert.equal(await h.page.getByRole("slider", { name: "Saturday end", exact: true }).isEnabled(), true);
});

test("the theme button's name holds the label it shows, once, in every theme", async () => {
  const h = await env.open({ config: { ...on, theme: "auto" } });
  for (const label of ["Auto", "Light", "Dark", "Auto"]) {
    assert.equal(await h.page.textContent("#theme-text"), label);
    assert.equal(await h.page.getByRole("button", { name: `${label} Switch theme`, exact: true }).count(), 1);
    // The shown label is not a second, separate text of the button, nor a label it is named by:
    // a screen reader would say it twice.
    assert.equal(await h.page.locator("#theme").ariaSnapshot(), `- button "${label} Switch theme"`);
    assert.equal(await h.page.getAttribute("#theme", "aria-labelledby"), null);
    assert.deepEqual(await accessibleOf(h.page, "#theme"), { role: "button", name: `${label} Switch theme`, description: "" });
    await h.page.click("#theme");
    await h.settle();
  }
});

test("the wordmark is the page's one level-one heading", async () => {
  const h = await env.open({});
  const headings = h.page.getByRole("heading", { level: 1 });
  assert.equal(await headings.count(), 1);
  assert.equal(await headings.first().evaluate((el) => el.className), "wordmark");
  assert.equal(await h.page.getByRole("heading", { level: 1, name: "Nodvane", exact: true }).count(), 1);
});
