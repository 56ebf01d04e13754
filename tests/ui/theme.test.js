// The theme button and Auto's clock rule, the permission popover, its texts and actions on each
// platform, the attention dot and the permission poll.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { suite, at, coreDefaultKey, defaultConfig, presenceReport, screenshot } = require("./harness");

const env = suite();
// The texts name the key that is set: the core's default unless a test sets another.
const KEY = coreDefaultKey();

const GRANTED =
  `<b>Accessibility is on.</b> Nodvane presses a key (${KEY}) on a timer while you're switched on. ` +
  "We never collect any of your data, and this tool runs completely offline.";
const NOT_GRANTED =
  `macOS needs <b>Accessibility</b> permission so Nodvane can press a key (${KEY}) on a timer while ` +
  "you're switched on. We never collect any of your data, and this tool runs completely offline." +
  "<br><br>Already enabled it? Remove <b>Nodvane</b> from the list, then add it again.";
const PRIVACY = "We never collect any of your data, and this tool runs completely offline.";
// Linux, by the route the shell names for its key presses.
const X11_GRANTED =
  `<b>X11 key input is on.</b> Nodvane presses a key (${KEY}) on a timer while you're switched on. ` +
  PRIVACY;
const X11_NOT_GRANTED =
  `Linux needs an <b>X11</b> display with the XTEST extension so Nodvane can press a key (${KEY}) on ` +
  `a timer while you're switched on. ${PRIVACY}<br><br>Is XTEST turned off in your X server's ` +
  "settings? Turn it on, then press <b>Check again</b>.";
const PORTAL_GRANTED =
  `<b>Remote desktop input is on.</b> Nodvane presses a key (${KEY}) on a timer while you're switched ` +
  "on; on GNOME, the remote-control indicator in the top bar shows that keys can be sent. " +
  PRIVACY;
const PORTAL_NOT_GRANTED =
  `Wayland needs your desktop's <b>remote desktop</b> permission so Nodvane can press a key (${KEY}) ` +
  `on a timer while you're switched on. ${PRIVACY}<br><br>Press <b>Enable</b> and allow remote ` +
  "interaction in your desktop's dialog. Some desktops ask again each time Nodvane starts.";
const VK_GRANTED =
  `<b>Virtual keyboard input is on.</b> Nodvane presses a key (${KEY}) on a timer while you're ` +
  `switched on, through your compositor's virtual keyboard. ${PRIVACY}`;
const VK_NOT_GRANTED =
  `Wayland needs your compositor's <b>virtual keyboard</b> so Nodvane can press a key (${KEY}) on a ` +
  `timer while you're switched on. ${PRIVACY}<br><br>Stopped working? Your compositor no longer ` +
  "offers its virtual keyboard. Start Nodvane again, or log in again if that does not help.";
const NONE_GRANTED =
  `<b>Key input is on.</b> Nodvane presses a key (${KEY}) on a timer while you're switched on. ` + PRIVACY;
const NONE_NOT_GRANTED =
  "Wayland needs your desktop's <b>RemoteDesktop portal</b> or your compositor's <b>virtual " +
  `keyboard</b> so Nodvane can press a key (${KEY}) on a timer while you're switched on; this desktop ` +
  `offers neither. ${PRIVACY}<br><br>Install <b>xdg-desktop-portal</b> and its backend for your ` +
  "desktop (GNOME or KDE), or log in with an X11 session, then start Nodvane again.";

// The portal's grant stopped by the person from the desktop, and a route still being found out.
const PORTAL_STOPPED =
  "You stopped your desktop's <b>remote desktop</b> permission, so Nodvane no longer presses a key " +
  `(${KEY}) on a timer while you're switched on. ${PRIVACY}<br><br>Press <b>Enable</b> and allow ` +
  "remote interaction in your desktop's dialog to start again.";
const CHECKING =
  "<b>Checking…</b> Nodvane is still finding out how this desktop accepts key presses. Once it " +
  `knows, it presses a key (${KEY}) on a timer while you're switched on. ${PRIVACY}`;

// What the popover shows for each platform and input route the shell may name: its two texts and
// its action buttons (label, or null when the button is not offered). No platform attribute at
// all means the macOS texts; the route counts only on Linux, where a missing or unknown route
// (an older shell) means X11.
const MACOS = { granted: GRANTED, notGranted: NOT_GRANTED, enable: "Enable", settings: "Open Settings" };
const X11 = { granted: X11_GRANTED, notGranted: X11_NOT_GRANTED, enable: "Check again", settings: null };
const PLATFORMS = [
  { platform: undefined, ...MACOS },
  { platform: "macos", ...MACOS },
  { platform: "macos", route: "portal", ...MACOS },
  { platform: "linux", ...X11 },
  { platform: "linux", route: "x11", ...X11 },
  { platform: "linux", route: "libei", ...X11 },
  { platform: "linux", route: "portal", granted: PORTAL_GRANTED, notGranted: PORTAL_NOT_GRANTED, enable: "Enable", settings: null },
  { platform: "linux", route: "virtual-keyboard", granted: VK_GRANTED, notGranted: VK_NOT_GRANTED, enable: "Check again", settings: null },
  { platform: "linux", route: "none", granted: NONE_GRANTED, notGranted: NONE_NOT_GRANTED, enable: "Check again", settings: null },
];
// The routes a current Linux shell names.
const LINUX_ROUTES = ["x11", "portal", "virtual-keyboard", "none"].map((route) =>
  PLATFORMS.find((p) => p.platform === "linux" && p.route === route)
);
const named = (p) => [p.platform ?? "no platform named", p.route].filter(Boolean).join(", ");

async function themeShown(page) {
  return page.evaluate(() => ({
    attr: document.documentElement.getAttribute("data-theme"),
    icon: document.getElementById("theme-icon").textContent,
    text: document.getElementById("theme-text").textContent,
    bg: getComputedStyle(document.body).backgroundColor,
  }));
}

async function panel(page) {
  return page.evaluate(() => ({
    open: !document.getElementById("perm").classList.contains("hidden"),
    text: document.getElementById("perm-text").innerHTML,
    actions: !document.getElementById("perm-actions").classList.contains("hidden"),
    dot: !document.getElementById("perm-dot").classList.contains("hidden"),
  }));
}

test("the theme button cycles Auto, Light, Dark and saves each step", async () => {
  const h = await env.open({ time: at(0, "21:00") });
  const seen = [await themeShown(h.page)];
  for (let i = 0; i < 3; i++) {
    await h.page.click("#theme");
    seen.push(await themeShown(h.page));
  }
  await h.settle();
  assert.deepEqual(
    seen.map(({ attr, icon, text }) => [attr, icon, text]),
    [
      ["dark", "◐", "Auto"],
      ["light", "☀", "Light"],
      ["dark", "☾", "Dark"],
      ["dark", "◐", "Auto"],
    ]
  );
  assert.notEqual(seen[1].bg, seen[2].bg, "the colour column changes with data-theme");
  assert.deepEqual(h.savedConfigs().map((c) => c.theme), ["light", "dark", "auto"]);
  assert.equal(h.readConfigFile().theme, "auto");
});

test("Auto follows the local hour", async (t) => {
  for (const [time, expected] of [
    ["06:59", "dark"],
    ["07:00", "light"],
    ["18:59", "light"],
    ["19:00", "dark"],
  ]) {
    await t.test(time, async () => {
      const h = await env.open({ time: at(2, time) });
      assert.equal((await themeShown(h.page)).attr, expected);
    });
  }
});

test("Light and Dark ignore the hour; the refresh re-evaluates only Auto", async () => {
  const auto = await env.open({ time: at(0, "18:59") + 30000 });
  const dark = await env.open({ time: at(0, "12:00"), config: { ...defaultConfig(), theme: "dark" } });
  const light = await env.open({ time: at(0, "23:00"), config: { ...defaultConfig(), theme: "light" } });
  assert.equal((await themeShown(auto.page)).attr, "light");
  assert.equal((await themeShown(dark.page)).attr, "dark");
  assert.equal((await themeShown(light.page)).attr, "light");
  await auto.advance(30000); // 19:00:00.5, the first refresh
  assert.equal((await themeShown(auto.page)).attr, "dark");
  await light.advance(60000);
  assert.equal((await themeShown(light.page)).attr, "light");
});

test("a stored theme of 'system' shows as Auto and is saved as 'auto'", async () => {
  const h = await env.open({ time: at(0, "12:00"), config: { ...defaultConfig(), theme: "system" } });
  assert.deepEqual(
    (({ attr, icon, text }) => [attr, icon, text])(await themeShown(h.page)),
    ["light", "◐", "Auto"]
  );
  assert.equal(h.savedConfigs().length, 0, "nothing is saved for the rename alone");
  assert.equal(h.readConfigFile().theme, "system");
  await h.page.click("#master");
  await h.settle();
  assert.equal(h.savedConfigs()[0].theme, "auto");
  assert.equal(h.readConfigFile().theme, "auto");
});

test("an unknown stored theme shows its name with the Auto icon and colours, then cycles to auto", async () => {
  const h = await env.open({ time: at(0, "20:00"), config: { ...defaultConfig(), theme: "sepia" } });
  assert.deepEqual(
    (({ attr, icon, text }) => [attr, icon, text])(await themeShown(h.page)),
    ["dark", "◐", "Sepia"]
  );
  await h.page.click("#theme");
  await h.settle();
  assert.deepEqual(h.savedConfigs().map((c) => c.theme), ["auto"]);
});

test("the popover opens only from ?, stays open for clicks inside, closes on ? or outside", async () => {
  const h = await env.open({ trusted: false });
  const open = async () => (await panel(h.page)).open;
  assert.equal(await open(), false);
  await h.page.click("#perm-help");
  assert.equal(await open(), true);
  await h.page.click("#perm-help");
  assert.equal(await open(), false);
  await h.page.click("#perm-help");
  await h.page.click("#perm-text");
  assert.equal(await open(), true, "a click on the text");
  await h.page.click("#perm-settings");
  await h.page.click("#perm-enable");
  await h.settle();
  assert.equal(await open(), true, "clicks on its buttons");
  await h.page.keyboard.press("Escape");
  assert.equal(await open(), true, "Escape does not close it");
  await h.page.click(".eyebrow >> nth=0");
  assert.equal(await open(), false, "a click outside closes it");
  await h.page.click("#perm-help");
  await h.page.click("#schedule .day-row:nth-child(6) .day-pill");
  assert.equal(await open(), false, "a click on a control outside closes it, too");
});

test("granted and not-granted texts and actions on each platform and input route", async (t) => {
  for (const p of PLATFORMS) {
    for (const trusted of [true, false]) {
      await t.test(`${named(p)}, ${trusted ? "granted" : "not granted"}`, async () => {
        const h = await env.open({ trusted, platform: p.platform, route: p.route });
        await h.page.click("#perm-help");
        const shown = await panel(h.page);
        assert.equal(shown.text, trusted ? p.granted : p.notGranted);
        assert.equal(shown.actions, !trusted);
        assert.equal(await h.page.isVisible("#perm-enable"), !trusted);
        assert.equal(await h.page.isVisible("#perm-settings"), !trusted && p.settings !== null);
        assert.equal(await h.page.textContent("#perm-enable"), p.enable);
        if (p.settings !== null) assert.equal(await h.page.textContent("#perm-settings"), p.settings);
        if (!trusted) await screenshot(h.page, `permission-${[p.platform ?? "unnamed", p.route].filter(Boolean).join("-")}`);
      });
    }
  }
});

test("the popover names the key now set, as text, and follows a new key", async () => {
  // [the key set at start, how it is named in the popover]
  const keys = [
    [{ key: "F9", modifiers: ["Control"] }, "(Control+F9)"],
    // a name from a hand-edited settings file is text, never markup
    [{ key: "<i>&", modifiers: [] }, "(&lt;i&gt;&amp;)"],
  ];
  for (const [key, named] of keys) {
    const h = await env.open({ trusted: true, platform: "linux", route: "x11", config: { ...defaultConfig(), key } });
    await h.page.click("#perm-help");
    assert.equal((await panel(h.page)).text, X11_GRANTED.replace(`(${KEY})`, named), JSON.stringify(key));
    assert.equal(await h.page.locator("#perm-text i").count(), 0);
  }
  // Reset goes back to the default key the shell names, which the popover names at once.
  const h = await env.open({
    trusted: true,
    platform: "linux",
    route: "x11",
    defaultKey: KEY,
    config: { ...defaultConfig(), key: keys[0][0] },
  });
  await h.page.click("#key-reset");
  await h.page.click("#perm-help");
  assert.equal((await panel(h.page)).text, X11_GRANTED);
});

// A Linux core that the test moves along as the desktop would: the route it has found (or not
// yet), where the grant stands, and the boolean permission answer that goes with them.
function linuxCore(state) {
  const core = { ...state };
  core.answer = (cmd) => {
    if (cmd === "get_presence_report") return presenceReport({ route: core.route, grant: core.grant });
    if (cmd === "input_permission_granted" || cmd === "request_input_permission") return core.granted;
    return undefined;
  };
  return core;
}

const CHECKING_SHOWN = { text: CHECKING, enable: null, dot: false };
// What the popover shows for a core state, with the switch on: its text, the label of its one
// button on Linux (null when no action is offered) and the dot.
const ROUTE_AND_GRANT_CASES = [
  {
    name: "the route is found out: unknown, then the portal, asked, then held",
    shell: "unknown",
    steps: [
      [{ route: "unknown", grant: "unknown", granted: false }, CHECKING_SHOWN],
      [{ route: "portal", grant: "none", granted: false }, { text: PORTAL_NOT_GRANTED, enable: "Enable", dot: true }],
      [{ route: "portal", grant: "asking", granted: false }, { text: PORTAL_NOT_GRANTED, enable: "Enable", dot: true }],
      [{ route: "portal", grant: "held", granted: true }, { text: PORTAL_GRANTED, enable: null, dot: false }],
    ],
  },
  {
    name: "the shell's word is out of date: it said portal, the core still finds out",
    shell: "portal",
    steps: [
      [{ route: "unknown", grant: "unknown", granted: false }, CHECKING_SHOWN],
      [{ route: "virtual-keyboard", grant: "held", granted: true }, { text: VK_GRANTED, enable: null, dot: false }],
    ],
  },
  {
    name: "unknown, then a desktop that offers neither",
    shell: "unknown",
    steps: [
      [{ route: "unknown", grant: "unknown", granted: false }, CHECKING_SHOWN],
      [{ route: "none", grant: "none", granted: false }, { text: NONE_NOT_GRANTED, enable: "Check again", dot: true }],
    ],
  },
  {
    name: "the person stops the portal's grant from the desktop, then grants it again",
    shell: "portal",
    steps: [
      [{ route: "portal", grant: "held", granted: true }, { text: PORTAL_GRANTED, enable: null, dot: false }],
      [{ route: "portal", grant: "stopped", granted: false }, { text: PORTAL_STOPPED, enable: "Enable", dot: true }],
      [{ route: "portal", grant: "asking", granted: false }, { text: PORTAL_NOT_GRANTED, enable: "Enable", dot: true }],
      [{ route: "portal", grant: "held", granted: true }, { text: PORTAL_GRANTED, enable: null, dot: false }],
    ],
  },
  {
    name: "other ways the portal's grant is missing keep the usual text",
    shell: "portal",
    steps: [
      [{ route: "portal", grant: "refused", granted: false }, { text: PORTAL_NOT_GRANTED, enable: "Enable", dot: true }],
      [{ route: "portal", grant: "ended", granted: false }, { text: PORTAL_NOT_GRANTED, enable: "Enable", dot: true }],
    ],
  },
  {
    name: "a grant named stopped means nothing on a route without a dialog",
    shell: "virtual-keyboard",
    steps: [[{ route: "virtual-keyboard", grant: "stopped", granted: false }, { text: VK_NOT_GRANTED, enable: "Check again", dot: true }]],
  },
  {
    name: "an older core names no route before the first press: the shell's word stands",
    shell: "portal",
    steps: [[{ route: null, grant: undefined, granted: false }, { text: PORTAL_NOT_GRANTED, enable: "Enable", dot: true }]],
  },
  {
    name: "a route the page has no words for is not taken from the report",
    shell: "none",
    steps: [[{ route: "libei", grant: "none", granted: false }, { text: NONE_NOT_GRANTED, enable: "Check again", dot: true }]],
  },
];

async function popoverShown(page) {
  const shown = await panel(page);
  const enableShown = shown.actions && (await page.isVisible("#perm-enable"));
  return {
    text: shown.text,
    enable: enableShown ? await page.textContent("#perm-enable") : null,
    dot: shown.dot,
    settings: await page.isVisible("#perm-settings"),
  };
}

test("on Linux, the popover takes the route and the grant from the core's report", async (t) => {
  for (const c of ROUTE_AND_GRANT_CASES) {
    await t.test(c.name, async () => {
      const core = linuxCore(c.steps[0][0]);
      const h = await env.open({
        platform: "linux",
        route: c.shell,
        answer: core.answer,
        config: { ...defaultConfig(), enabled: true },
      });
      await h.page.click("#perm-help");
      for (const [index, [state, expected]] of c.steps.entries()) {
        Object.assign(core, state);
        if (index > 0) await h.advance(2500); // the next poll
        await h.settle();
        assert.deepEqual(await popoverShown(h.page), { ...expected, settings: false }, JSON.stringify(state));
        const pictured = { [CHECKING]: "checking", [PORTAL_STOPPED]: "portal-stopped" }[expected.text];
        if (pictured) await screenshot(h.page, `permission-linux-${pictured}`);
      }
    });
  }
});

test("the platform comes from the shell, never from the user agent", async () => {
  // Headless Chromium here says "Linux" in its user agent; without the shell's word the page
  // still shows the macOS texts.
  const h = await env.open({ trusted: false });
  assert.match(await h.page.evaluate(() => navigator.userAgent), /Linux/);
  await h.page.click("#perm-help");
  assert.equal((await panel(h.page)).text, NOT_GRANTED);
});

test("on Linux, the popover's button asks the core again and redraws the popover", async (t) => {
  for (const p of LINUX_ROUTES) {
    await t.test(p.route, async () => {
      const h = await env.open({ trusted: false, platform: "linux", route: p.route, config: { ...defaultConfig(), enabled: true } });
      await h.page.click("#perm-help");
      assert.deepEqual(await panel(h.page), { open: true, text: p.notGranted, actions: true, dot: true });
      const before = h.calls.length;
      await h.page.click(`#perm-enable >> text="${p.enable}"`);
      await h.settle();
      // On Linux the check also reads the route and the grant from the core's report.
      assert.deepEqual(h.calls.slice(before).map((c) => c.cmd), ["request_input_permission", "input_permission_granted", "get_presence_report"]);
      assert.deepEqual(await panel(h.page), { open: true, text: p.notGranted, actions: true, dot: true });
    });
  }
});

test("Enable requests the permission and checks again; Open Settings only opens settings", async () => {
  const h = await env.open({ trusted: false });
  await h.page.click("#perm-help");
  const before = h.calls.length;
  await h.page.click("#perm-enable");
  await h.settle();
  assert.deepEqual(h.calls.slice(before).map((c) => c.cmd), ["request_input_permission", "input_permission_granted"]);
  const mid = h.calls.length;
  await h.page.click("#perm-settings");
  await h.settle();
  assert.deepEqual(h.calls.slice(mid).map((c) => c.cmd), ["open_permission_settings"]);
});

test("failed permission commands: a failed query counts as granted, failed actions are ignored", async () => {
  const h = await env.open({
    trusted: false,
    config: { ...defaultConfig(), enabled: true },
    fail: (cmd) => cmd !== "get_config" && cmd !== "set_config",
  });
  await h.page.click("#perm-help");
  assert.deepEqual(await panel(h.page), { open: true, text: GRANTED, actions: false, dot: false });
  await h.page.evaluate(() => {
    document.getElementById("perm-enable").click();
    document.getElementById("perm-settings").click();
  });
  await h.settle();
  assert.deepEqual(h.calls.slice(-3).map((c) => c.cmd), ["request_input_permission", "open_permission_settings", "input_permission_granted"]);
  assert.equal((await panel(h.page)).text, GRANTED);
});

test("the dot shows only while switched on without permission", async (t) => {
  for (const [trusted, enabled, dot] of [
    [false, false, false],
    [false, true, true],
    [true, true, false],
    [true, false, false],
  ]) {
    await t.test(`trusted ${trusted}, switch ${enabled ? "on" : "off"}`, async () => {
      const h = await env.open({ trusted, config: { ...defaultConfig(), enabled } });
      assert.equal((await panel(h.page)).dot, dot);
      assert.equal((await panel(h.page)).open, false, "the page never opens the popover by itself");
      // the switch's save re-checks, so the dot follows the switch
      await h.page.click("#master");
      await h.settle();
      assert.equal((await panel(h.page)).dot, !trusted && !enabled);
    });
  }
});

test("with the popover closed, the permission poll runs every 2.5 s only while switched on", async () => {
  const h = await env.open({ trusted: false });
  const polls = () => h.callsOf("input_permission_granted").length;
  assert.equal(polls(), 1, "the start-up check");
  await h.advance(10000);
  assert.equal(polls(), 1, "no polling while off");
  await h.page.click("#master");
  await h.settle();
  assert.equal(polls(), 2, "the save's check");
  await h.advance(10000);
  assert.equal(polls(), 6, "four polls in ten seconds");
  await h.page.click("#master");
  await h.settle();
  await h.advance(10000);
  assert.equal(polls(), 7, "the save's check, then silence");
});

// The desktop's own dialog answers the portal's request later, outside the page: these pages
// answer the permission commands from `allowed`, which the test flips as the person would.
function desktopDialog() {
  const dialog = { allowed: false };
  dialog.answer = (cmd) =>
    cmd === "input_permission_granted" || cmd === "request_input_permission" ? dialog.allowed : undefined;
  return dialog;
}

test("switched off, the open popover keeps polling and shows a grant made in the desktop's dialog", async () => {
  const dialog = desktopDialog();
  const h = await env.open({ platform: "linux", route: "portal", answer: dialog.answer });
  const polls = () => h.callsOf("input_permission_granted").length;
  await h.page.click("#perm-help");
  await h.page.click("#perm-enable");
  await h.settle();
  assert.equal(h.callsOf("request_input_permission").length, 1);
  assert.deepEqual(await panel(h.page), { open: true, text: PORTAL_NOT_GRANTED, actions: true, dot: false });

  const asked = polls();
  await h.advance(5000);
  assert.equal(polls(), asked + 2, "the open popover is polled every 2.5 s with the switch off");
  assert.equal((await panel(h.page)).text, PORTAL_NOT_GRANTED, "no answer yet");

  dialog.allowed = true; // "Allow remote interaction", then Share
  await h.advance(2500);
  assert.deepEqual(await panel(h.page), { open: true, text: PORTAL_GRANTED, actions: false, dot: false });
  assert.equal(h.savedConfigs().length, 0, "seen without any save");

  // Closed again, with the switch off and nothing asked, the page stops asking.
  await h.page.click(".eyebrow >> nth=0");
  const closed = polls();
  await h.advance(10000);
  assert.equal(polls(), closed);
});

test("closing the popover while a request waits stops the poll; reopening it shows the answer", async () => {
  const dialog = desktopDialog();
  const h = await env.open({ platform: "linux", route: "portal", answer: dialog.answer });
  const polls = () => h.callsOf("input_permission_granted").length;
  await h.page.click("#perm-help");
  await h.page.click("#perm-enable");
  await h.settle();
  await h.page.click("#perm-help");
  assert.equal((await panel(h.page)).open, false);

  const closed = polls();
  dialog.allowed = true;
  await h.advance(10000);
  assert.equal(polls(), closed, "no poll while off, closed and nothing waiting");

  await h.page.click("#perm-help");
  assert.equal((await panel(h.page)).text, PORTAL_NOT_GRANTED, "the last answer until the next poll");
  await h.advance(2500);
  assert.deepEqual(await panel(h.page), { open: true, text: PORTAL_GRANTED, actions: false, dot: false });
});
