// The line that says the desktop is not counting the presses, from a core that really presses:
// keys posted through XTEST into XWayland on a GNOME desktop, which mutter does not count. The
// page's own clock is the harness's; the core presses on the real one, so the page is polled
// until the core's verdicts arrive. Runs only inside such a session, which the end-to-end test
// gnome_page_line sets up (it sets NODVANE_LIVE_XWAYLAND); anywhere else it is skipped.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { suite } = require("./harness");

const LIVE = process.env.NODVANE_LIVE_XWAYLAND === "1";
const env = suite();

const X11_LINE =
  "Key presses are not reaching this desktop. The X server did not count them as activity.";
const ALL_DAY = { enabled: true, start_hour: 0, start_min: 0, end_hour: 0, end_min: 0 };
const SWITCHED_ON_ALL_DAY = {
  enabled: true,
  key: { key: "F15", modifiers: [] },
  days: Array(7).fill(ALL_DAY),
  interval_secs: 5,
  open_on_startup: false,
  theme: "light",
};

test("XTEST presses that mutter does not count bring the x11 line", { skip: !LIVE }, async () => {
  const h = await env.open({
    config: SWITCHED_ON_ALL_DAY,
    dispatchArgs: ["--presence", "--route=x11"],
  });
  assert.equal(await h.page.locator("#status-label").textContent(), "Active");
  // Two presses not counted in a row take two intervals and a check each: well within a minute.
  const deadline = Date.now() + 60_000;
  let line = "";
  while (Date.now() < deadline) {
    await h.advance(2500); // the page's poll
    line = (await h.page.locator("#presence-line").textContent()).trim();
    if (line !== "") break;
    await new Promise((resolve) => setTimeout(resolve, 1000));
  }
  assert.equal(line, X11_LINE);
});
