// Nodvane's page script. It loads the settings once, keeps them as the page's one record, renders
// every control from that record and sends the whole record back after every edit. The core is
// reached only through window.nodvane.invoke(cmd, args), which answers with a Promise.
"use strict";

const DAY_NAMES = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"];
// Spoken names of the schedule's controls: a row shows its day only on the pill, so each time
// field and handle carries the day and its end in its accessible name.
const DAY_FULL_NAMES = ["Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"];

const ui = {
  permHelp: document.getElementById("perm-help"),
  permDot: document.getElementById("perm-dot"),
  theme: document.getElementById("theme"),
  themeIcon: document.getElementById("theme-icon"),
  themeText: document.getElementById("theme-text"),
  status: document.getElementById("status"),
  statusLabel: document.getElementById("status-label"),
  master: document.getElementById("master"),
  masterText: document.querySelector("#master .switch__text"),
  statusNote: document.getElementById("status-note"),
  presenceLine: document.getElementById("presence-line"),
  statusAnnounce: document.getElementById("status-announce"),
  perm: document.getElementById("perm"),
  permText: document.getElementById("perm-text"),
  permActions: document.getElementById("perm-actions"),
  permEnable: document.getElementById("perm-enable"),
  permSettings: document.getElementById("perm-settings"),
  keyOrderHint: document.getElementById("key-order-hint"),
  keyChip: document.getElementById("key-chip"),
  keyChange: document.getElementById("key-change"),
  keySave: document.getElementById("key-save"),
  keyCancel: document.getElementById("key-cancel"),
  keyCurrent: document.getElementById("key-current"),
  keyReset: document.getElementById("key-reset"),
  keyHint: document.getElementById("key-hint"),
  schedule: document.getElementById("schedule"),
  startup: document.getElementById("startup"),
  saveError: document.getElementById("save-error"),
};

// set_config answers with an error starting with these words when it took the settings but could
// not write them to disk or change the login item; any other error means nothing was applied.
const SAVE_PROBLEM_PREFIX = "could not ";

// The page's one settings record. Once loaded it is never replaced: the day rows' handlers hold
// references to its entries, and a replaced record would leave them editing an object never sent.
let config = null;
let started = false;

function invoke(cmd, args) {
  try {
    return Promise.resolve(window.nodvane.invoke(cmd, args));
  } catch (err) {
    return Promise.reject(String(err));
  }
}

// ---------- What is said ----------

// Some screen readers read no live region of the web view at all (Orca with WebKitGTK), so a host
// that can speak for the page offers window.nodvane.announce(text), defined before this script
// runs. Then every announcement goes to the host alone, and the page's own live regions are made
// plain text, so that a screen reader that reads both never hears a text twice. Without it, the
// page's live regions speak as they always have (VoiceOver in WKWebView, Chromium).
const HOST_ANNOUNCES = typeof window.nodvane?.announce === "function";

// Every text the page says on its own goes through here. `ownRegion` is the live region that says
// it when the host does not: the hidden status region unless the text's visible element is a live
// region itself (the presence line, the save error), which then says it as it shows it.
function announce(text, ownRegion = ui.statusAnnounce) {
  if (HOST_ANNOUNCES) {
    try {
      window.nodvane.announce(text);
    } catch {
      // A host that fails to speak leaves the text to the status region, the one region that
      // stayed live.
      writeStatusRegion(text);
    }
    return;
  }
  if (ownRegion === ui.statusAnnounce) writeStatusRegion(text);
}

// Each announcement is a new line in place of the last: WebKitGTK tells a screen reader of a live
// region's news only by the children it gains, not by a change of its text.
function writeStatusRegion(text) {
  const line = document.createElement("p");
  line.textContent = text;
  ui.statusAnnounce.replaceChildren(line);
}

// With the host speaking, the presence line and the save error are plain text, and the key area
// stays a group named by its title but is no longer live. The hidden status region stays as it is
// and is never written.
function silenceOwnLiveRegions() {
  for (const el of [ui.presenceLine, ui.saveError]) el.removeAttribute("role");
  for (const el of [ui.presenceLine, ui.keyChip]) el.removeAttribute("aria-live");
}

// ---------- Start-up, status and master switch ----------

async function init() {
  if (started) return;
  started = true;
  try {
    config = await invoke("get_config", {});
  } catch {
    // Without settings there is nothing to show: the static page stays, inert.
    focusFirstControl();
    return;
  }
  // "system" came from an earlier theme mode; it becomes "auto" and is saved with the next edit.
  if (config.theme === "system") config.theme = "auto";
  wire();
  renderAll();
  focusFirstControl();
  refreshPermission();
  settingsShown();
}

// The window opens with the focus on the page's first control, so that a screen reader has
// something to read and Tab goes on from there. A focus someone gave before is left alone. The
// page must not move for it: WebKit scrolled the page by the header's margin when the first
// control took the focus while the window was still being laid out.
function focusFirstControl() {
  if (document.activeElement !== null && document.activeElement !== document.body) return;
  const first = [...document.querySelectorAll(FOCUS_TAKERS)].find(
    (el) => !el.disabled && el.tabIndex >= 0 && el.getClientRects().length > 0
  );
  if (first) first.focus({ preventScroll: true });
}

function wire() {
  ui.master.addEventListener("click", () => {
    config.enabled = !config.enabled;
    persist();
  });
  ui.theme.addEventListener("click", () => {
    config.theme = nextTheme(config.theme);
    applyTheme();
    persist();
  });
  ui.keyChange.addEventListener("click", enterCapture);
  ui.keySave.addEventListener("click", () => exitCapture(true));
  ui.keyCancel.addEventListener("click", () => exitCapture(false));
  ui.keyReset.addEventListener("click", resetKey);
  ui.startup.addEventListener("change", () => {
    config.open_on_startup = ui.startup.checked;
    persist();
  });
  ui.permHelp.addEventListener("click", (ev) => {
    if (popoverOpen()) closePopover(true);
    else openPopover();
    ev.stopPropagation();
  });
  document.addEventListener("click", (ev) => {
    if (!popoverOpen()) return;
    if (ui.perm.contains(ev.target) || ui.permHelp.contains(ev.target)) return;
    // A click on another control gave that control the focus, and it keeps it there.
    closePopover(!ev.target.closest(FOCUS_TAKERS));
  });
  ui.permEnable.addEventListener("click", () => {
    invoke("request_input_permission", {})
      .catch(() => {})
      .then(refreshPermission);
  });
  ui.permSettings.addEventListener("click", () => {
    invoke("open_permission_settings", {}).catch(() => {});
  });

  // Windows open and close with the clock, and Auto changes colour at 07:00 and 19:00. The poll
  // rides on this beat while the window is shown but another has the focus.
  setInterval(() => {
    if (!config) return;
    renderStatus();
    if (config.theme === "auto") applyTheme();
    if (pollPace() === "slow") poll();
  }, 30000);
  window.addEventListener("focus", followTheWindow);
  window.addEventListener("blur", followTheWindow);
  document.addEventListener("visibilitychange", followTheWindow);
  paceThePoll();
}

// ---------- The poll ----------

// The permission poll; when it is worth asking is the popover's business (permPollDue). The same
// beat asks whether the presses still count, which matters only while the badge is Active.
function poll() {
  if (!config) return;
  if (permPollDue()) refreshPermission();
  if (presenceReportDue()) refreshPresenceReport();
}

// Every poll wakes the web process and the core, all day long, so it keeps the pace of what can
// be seen: every 2.5 s while the window has the focus or the popover is open, with the 30 s
// refresh while another window has the focus, not at all while the page is hidden. Whatever
// changed meanwhile is shown as soon as the page is looked at again (followTheWindow).
let pollTimer = null;
let pollPaceNow = "stopped";
const POLL_PACES = ["stopped", "slow", "fast"];

function pollPace() {
  if (document.hidden) return "stopped";
  return document.hasFocus() || popoverOpen() ? "fast" : "slow";
}

function paceThePoll() {
  pollPaceNow = pollPace();
  const fast = pollPaceNow === "fast";
  if (fast && pollTimer === null) pollTimer = setInterval(poll, 2500);
  if (!fast && pollTimer !== null) {
    clearInterval(pollTimer);
    pollTimer = null;
  }
}

// A change of focus or visibility sets the pace, and polls at once when the pace has become
// livelier: a window that comes back sends both a focus and a visibility event, and one poll
// answers both.
function followTheWindow() {
  const before = POLL_PACES.indexOf(pollPaceNow);
  paceThePoll();
  if (POLL_PACES.indexOf(pollPaceNow) > before) poll();
}

function renderAll() {
  applyTheme();
  renderStatus();
  renderKey();
  renderSchedule();
  ui.startup.checked = config.open_on_startup === true;
}

// Sends the whole record as it stands now. Saves are never queued or merged: the core applies
// them in arrival order and the last one wins. Every outcome keeps the edit in the record. When
// the core took the settings but could not save them, its text stays on the page until a save
// succeeds, since the edit would otherwise be lost at the next start without a word; any other
// failure changed nothing in the core and shows nothing.
function persist() {
  const snapshot = JSON.parse(JSON.stringify(config));
  invoke("set_config", { config: snapshot }).then(
    () => {
      showSaveProblem("");
      renderStatus();
      refreshPermission();
    },
    (err) => {
      if (typeof err !== "string" || !err.startsWith(SAVE_PROBLEM_PREFIX)) return;
      showSaveProblem(err);
      renderStatus();
      refreshPermission();
    }
  );
}

function showSaveProblem(text) {
  const changed = ui.saveError.textContent !== text;
  ui.saveError.textContent = text;
  ui.saveError.classList.toggle("hidden", text === "");
  if (changed && text !== "") announce(text, ui.saveError);
}

// The badge's state as last drawn: "off", "active" or "waiting".
let badge = "off";

function renderStatus() {
  ui.master.setAttribute("aria-checked", config.enabled ? "true" : "false");
  ui.masterText.textContent = config.enabled ? "On" : "Off";

  ui.status.classList.remove("status--active", "status--waiting", "status--off");
  if (!config.enabled) {
    badge = "off";
    ui.status.classList.add("status--off");
    ui.statusLabel.textContent = "Off";
    ui.statusNote.textContent = "";
  } else if (withinSchedule(config)) {
    badge = "active";
    ui.status.classList.add("status--active");
    ui.statusLabel.textContent = "Active";
    ui.statusNote.textContent = "Keeping you present.";
  } else {
    badge = "waiting";
    ui.status.classList.add("status--waiting");
    ui.statusLabel.textContent = "Waiting";
    ui.statusNote.textContent = nextActiveText(config);
  }
  if (badge !== "active") forgetPresenceReport();
  renderPresenceLine();
  announceStatus(statusAnnouncement(ui.statusLabel.textContent, ui.statusNote.textContent));
}

// The badge and the note are plain text, read only when someone goes to them; what changes in
// them is said once through a hidden polite status region of its own. They stay as they are
// rather than becoming the region, since the switch sits between them and two regions would
// each speak. The region is written only when what it would say changes, so the 30-second
// refresh and a save that changes nothing stay silent, and a screen reader never hears a stale
// repeat. The page's first picture is read with the page itself: only later changes are said.
let announcedStatus = null;

// "Off.", "Active. Keeping you present.", "Waiting until 9 AM Mon.": a note that already starts
// with the badge's word is not preceded by it again.
function statusAnnouncement(label, note) {
  if (note === "") return label + ".";
  if (note.startsWith(label + " ")) return note;
  return label + ". " + note;
}

function announceStatus(text) {
  const first = announcedStatus === null;
  if (text === announcedStatus) return;
  announcedStatus = text;
  if (first) return;
  announce(text);
}

// The pulse is for someone looking at the window: while another window has the keyboard or this
// one is hidden or minimised, the dot rests (stays still), and the web view has nothing to redraw
// all day long. The badge's state classes are left alone, so renderStatus and this never clash.
function renderPulse() {
  ui.status.classList.toggle("status--resting", document.hidden || !document.hasFocus());
}

// Today's weekday counted from Monday = 0 and the minute of the day; seconds are ignored.
function localNow() {
  const now = new Date();
  return { weekday: (now.getDay() + 6) % 7, minute: now.getHours() * 60 + now.getMinutes() };
}

// The same window rule as the presence loop: equal ends cover the whole day, a start after the
// end runs past midnight. Only today's entry counts.
function withinSchedule(cfg) {
  const now = localNow();
  const day = cfg.days[now.weekday];
  if (!day.enabled) return false;
  const start = day.start_hour * 60 + day.start_min;
  const end = day.end_hour * 60 + day.end_min;
  if (start === end) return true;
  if (start < end) return start <= now.minute && now.minute < end;
  return now.minute >= start || now.minute < end;
}

function nextActiveText(cfg) {
  const now = localNow();
  for (let offset = 0; offset <= 7; offset++) {
    const weekday = (now.weekday + offset) % 7;
    const day = cfg.days[weekday];
    if (!day.enabled) continue;
    if (offset === 0 && now.minute >= day.start_hour * 60 + day.start_min) continue;
    const word = offset === 0 ? "today" : DAY_NAMES[weekday];
    return "Waiting until " + fmtTime(day.start_hour, day.start_min) + " " + word + ".";
  }
  return "No active days scheduled.";
}

function fmtTime(h, m) {
  const suffix = h < 12 || h === 24 ? "AM" : "PM";
  const hour = h % 12 === 0 ? 12 : h % 12;
  return m === 0 ? hour + " " + suffix : hour + ":" + pad(m) + " " + suffix;
}

function pad(n) {
  return String(n).padStart(2, "0");
}

// ---------- Presses that do not count ----------

// The core checks each press against the session's own idle time and reports the latest verdict.
// When the desktop keeps ignoring the presses, the person is shown away although the badge says
// Active; this line says so, in the words of the route the presses take. A route the page has no
// words for shows nothing rather than a guess.
const PRESENCE_LINE_TEXTS = {
  x11: "Key presses are not reaching this desktop. The X server did not count them as activity.",
  portal:
    "Key presses are not reaching this desktop. The desktop's permission to send keys was " +
    "stopped or refused: click ? and Enable.",
  "virtual-keyboard":
    "Key presses are not reaching this desktop. The compositor did not count them as activity.",
  quartz:
    "Key presses are not reaching this Mac. Check Nodvane in System Settings › Privacy & " +
    "Security › Accessibility, then turn it off and on again.",
};
// One uncounted press can be chance, such as the person typing at that very moment, which leaves
// no idle time to fall; two in a row are not.
const NOT_COUNTED_BEFORE_LINE = 2;
// A press the route refused to send (a key the desktop takes as a system action) is certain from
// the first one, and no permission or retry fixes it: only the person choosing another key does.
// The core says so in words fit to show as they are, each ending with this, which is how the page
// tells them from the verdicts of presses that were sent.
const KEY_REFUSAL_ENDING = "; choose another key";

// The latest report, kept only while the badge is Active. Leaving Active forgets it, and answers
// asked for before that are dropped (the generation tells), so a report about presses from before
// the switch went off or the window closed never brings the line back; the next poll does.
let presenceReport = null;
let presenceGeneration = 0;
// The refusal behind the current run, if a refusal began it. A press held back replaces the
// latest verdict and its reason but leaves the run and the line as they were, so the refusal is
// kept through those; any verdict on a press that was made, or was refused for another reason,
// replaces it.
let keyRefusal = null;
const HELD_BACK_RESULTS = ["not needed", "locked"];

function presenceReportDue() {
  return config.enabled === true && badge === "active";
}

async function refreshPresenceReport() {
  const generation = presenceGeneration;
  let report = null;
  try {
    report = await invoke("get_presence_report", {});
  } catch {
    // An older core does not know the command, and any other failure tells nothing about the
    // presses either: no line, and nothing else on the page changes.
    report = null;
  }
  if (generation !== presenceGeneration) return;
  presenceReport = report;
  followKeyRefusal(report);
  renderPresenceLine();
}

function forgetPresenceReport() {
  presenceReport = null;
  keyRefusal = null;
  presenceGeneration++;
}

function followKeyRefusal(report) {
  if (report === null || typeof report !== "object") keyRefusal = null;
  else if (isKeyRefusal(report)) keyRefusal = report.reason;
  else if (!HELD_BACK_RESULTS.includes(report.result)) keyRefusal = null;
}

function isKeyRefusal(report) {
  return (
    report.result === "not counted" &&
    typeof report.reason === "string" &&
    report.reason.length > KEY_REFUSAL_ENDING.length &&
    report.reason.endsWith(KEY_REFUSAL_ENDING)
  );
}

function presenceLineText() {
  const report = presenceReport;
  if (badge !== "active" || report === null || typeof report !== "object") return "";
  const run = report.not_counted_in_a_row;
  if (typeof run !== "number" || run < 1) return "";
  if (keyRefusal !== null) return keyRefusal;
  if (run < NOT_COUNTED_BEFORE_LINE) return "";
  const route = report.route;
  if (typeof route !== "string" || !own(PRESENCE_LINE_TEXTS, route)) return "";
  return PRESENCE_LINE_TEXTS[route];
}

// The line is said when it shows or changes, by itself as a polite live region or by the host:
// every write is read out again, so it is written only when its text changes, not with every poll
// and refresh that finds the same.
function renderPresenceLine() {
  const text = presenceLineText();
  if (ui.presenceLine.textContent === text) return;
  ui.presenceLine.textContent = text;
  // A line that goes away has nothing to say.
  if (text !== "") announce(text, ui.presenceLine);
}

// ---------- Schedule editor ----------

const SLIDER_MAX = 1440;
const MAX_END = 1439;
const STEP = 1;
const DRAG_SNAP = 15;
const TICK_LABELS = ["12 AM", "6 AM", "12 PM", "6 PM", "12 AM"];

function timeStr(min) {
  return pad(Math.floor(min / 60)) + ":" + pad(min % 60);
}

function parseTime(str) {
  const match = /^([0-9]{1,2}):([0-9]{2})$/.exec(str);
  if (!match) return NaN;
  return Number(match[1]) * 60 + Number(match[2]);
}

function snapMin(min) {
  return Math.min(SLIDER_MAX, Math.max(0, Math.round(min / STEP) * STEP));
}

function snapDrag(min) {
  return Math.min(SLIDER_MAX, Math.max(0, Math.round(min / DRAG_SNAP) * DRAG_SNAP));
}

const ARROW_DIRECTIONS = { ArrowRight: 1, ArrowUp: 1, ArrowLeft: -1, ArrowDown: -1 };

// The next quarter hour from `min` in `direction` (+1 or -1): a handle between two quarter hours,
// as a typed time leaves it, goes to the next one that way.
function quarterStep(min, direction) {
  const next = direction > 0 ? Math.floor(min / DRAG_SNAP) + 1 : Math.ceil(min / DRAG_SNAP) - 1;
  return Math.min(SLIDER_MAX, Math.max(0, next * DRAG_SNAP));
}

function mkRange(value, name) {
  const input = document.createElement("input");
  input.type = "range";
  input.className = "slider__input";
  // Bounds first: a value set against the default 0..100 range would be cut down.
  input.min = "0";
  input.max = String(SLIDER_MAX);
  input.step = String(STEP);
  input.value = String(value);
  input.setAttribute("aria-label", name);
  return input;
}

function mkTime(value, cls, name) {
  const input = document.createElement("input");
  input.type = "time";
  input.className = "slider__time " + cls;
  input.step = String(STEP * 60);
  input.value = timeStr(value);
  input.setAttribute("aria-label", name);
  return input;
}

function mkDiv(cls) {
  const div = document.createElement("div");
  div.className = cls;
  return div;
}

// One row's controls, shared by clamp, paint and commit. `day` is a reference into config.days.
function buildDayRow(i) {
  const day = config.days[i];
  const row = mkDiv("day-row");

  const pill = document.createElement("button");
  pill.type = "button";
  pill.className = "day-pill";
  pill.textContent = DAY_NAMES[i];
  // The pill shows the short name; it is read out in full, and its tooltip spells it out too.
  // Whether the day is on is the pill's pressed state, which a screen reader says already.
  pill.title = DAY_FULL_NAMES[i];
  pill.setAttribute("aria-label", DAY_FULL_NAMES[i]);

  // The editor only shows windows that start before they end within the day; a stored all-day
  // or past-midnight window is shown reduced, and the record keeps it until this row is edited.
  let s0 = snapMin(day.start_hour * 60 + day.start_min);
  let e0 = snapMin(day.end_hour * 60 + day.end_min);
  if (e0 > MAX_END) e0 = MAX_END;
  if (s0 > e0 - STEP) s0 = Math.max(0, e0 - STEP);

  const startName = DAY_FULL_NAMES[i] + " start";
  const endName = DAY_FULL_NAMES[i] + " end";
  const ctl = {
    day,
    startField: mkTime(s0, "slider__time--start", startName),
    endField: mkTime(e0, "slider__time--end", endName),
    fill: mkDiv("slider__fill"),
    startRange: mkRange(s0, startName),
    endRange: mkRange(e0, endName),
  };

  const slider = mkDiv("slider");
  const times = mkDiv("slider__times");
  times.append(ctl.startField, ctl.endField);
  const track = mkDiv("slider__track");
  track.append(ctl.fill, ctl.startRange, ctl.endRange);
  const ticks = mkDiv("slider__ticks");
  for (const label of TICK_LABELS) {
    const span = document.createElement("span");
    span.textContent = label;
    ticks.append(span);
  }
  slider.append(times, track, ticks);
  row.append(pill, slider);
  paint(ctl);
  // Whether the day is on is drawn here, at the start and at every toggle, on the same elements:
  // a row built anew would take the focus away from the pill just pressed.
  const showEnabled = () => {
    row.classList.toggle("day-row--off", !day.enabled);
    pill.setAttribute("aria-pressed", day.enabled ? "true" : "false");
    for (const input of [ctl.startField, ctl.endField, ctl.startRange, ctl.endRange]) input.disabled = !day.enabled;
  };
  showEnabled();

  // A drag is saved once, when the handle is let go. Chromium marks that with a change event;
  // WebKit sends none when the input handler has set the value itself (the snap below), so the
  // release of the pointer saves as well, and whichever of the two comes first saves.
  let dragUnsaved = false;
  const saveDrag = () => {
    if (!dragUnsaved) return;
    dragUnsaved = false;
    commit(ctl, true);
  };
  for (const range of [ctl.startRange, ctl.endRange]) {
    range.addEventListener("input", () => {
      range.value = String(snapDrag(Number(range.value)));
      clamp(ctl);
      paint(ctl);
      commit(ctl, false);
      dragUnsaved = true;
    });
    range.addEventListener("change", saveDrag);
    range.addEventListener("pointerup", saveDrag);
    // The browser's own arrow step is a minute (typed times keep that precision), which the snap
    // above would take straight back to the quarter hour: the arrows move a handle by a quarter
    // hour themselves. Home, End and the page keys keep the browser's steps.
    range.addEventListener("keydown", (ev) => {
      const direction = ARROW_DIRECTIONS[ev.key];
      if (direction === undefined || ev.altKey || ev.ctrlKey || ev.metaKey || ev.shiftKey) return;
      ev.preventDefault();
      range.value = String(quarterStep(Number(range.value), direction));
      clamp(ctl);
      paint(ctl);
      commit(ctl, true);
    });
  }
  for (const [field, range] of [
    [ctl.startField, ctl.startRange],
    [ctl.endField, ctl.endRange],
  ]) {
    field.addEventListener("change", () => {
      const min = parseTime(field.value);
      if (Number.isNaN(min)) {
        paint(ctl);
        return;
      }
      range.value = String(snapMin(min));
      clamp(ctl);
      paint(ctl);
      commit(ctl, true);
    });
  }
  pill.addEventListener("click", () => {
    day.enabled = !day.enabled;
    showEnabled();
    renderStatus();
    persist();
  });
  return row;
}

function renderSchedule() {
  ui.schedule.replaceChildren();
  for (let i = 0; i < 7; i++) ui.schedule.append(buildDayRow(i));
}

// Keeps 0 <= start < end <= 23:59. The end wins: a start pushed onto the end stops a minute
// before it, and an end pulled onto the start drags the start along.
function clamp(ctl) {
  let s = Number(ctl.startRange.value);
  let e = Number(ctl.endRange.value);
  if (e > MAX_END) e = MAX_END;
  if (s > e - STEP) s = Math.max(0, e - STEP);
  if (e < s + STEP) e = Math.min(MAX_END, s + STEP);
  ctl.startRange.value = String(s);
  ctl.endRange.value = String(e);
}

// What each time field was last given to show: a field that holds anything else has a typed time
// that has not been taken yet (half typed, or not yet left).
const shownTimes = new WeakMap();

function paint(ctl) {
  const s = Number(ctl.startRange.value);
  const e = Number(ctl.endRange.value);
  ctl.fill.style.left = (s / SLIDER_MAX) * 100 + "%";
  ctl.fill.style.width = ((e - s) / SLIDER_MAX) * 100 + "%";
  ctl.startField.value = timeStr(s);
  ctl.endField.value = timeStr(e);
  shownTimes.set(ctl.startField, ctl.startField.value);
  shownTimes.set(ctl.endField, ctl.endField.value);
  // A handle's value is a count of minutes; it is read out as the time its field shows.
  ctl.startRange.setAttribute("aria-valuetext", timeStr(s));
  ctl.endRange.setAttribute("aria-valuetext", timeStr(e));
}

function commit(ctl, save) {
  const s = Number(ctl.startRange.value);
  const e = Number(ctl.endRange.value);
  ctl.day.start_hour = Math.floor(s / 60);
  ctl.day.start_min = s % 60;
  ctl.day.end_hour = Math.floor(e / 60);
  ctl.day.end_min = e % 60;
  renderStatus();
  if (save) persist();
}

// ---------- Key capture ----------

// The system's default key, which the shell names on the root element (data-default-key): on
// macOS F15 is a brightness key, so the default differs there. Without the attribute (an older
// shell, a plain browser) it is F15.
const DEFAULT_KEY = Object.freeze({
  key: document.documentElement.getAttribute("data-default-key") || "F15",
  modifiers: Object.freeze([]),
});
const MODS = ["Control", "Shift", "Alt", "Meta"];

// Change starts one of two captures, after how it was pressed. With the pointer, every key is
// recorded in press order, Tab, Enter and Space included, until Save or Cancel is clicked or
// Escape is pressed. From the keyboard, Save and Cancel have to be reached by keys: recording ends
// at the first key that is not a modifier, as desktop shortcut editors do, and then the keys reach
// the page again, with the focus on Save and Tab going between Save and Cancel.
let capturing = false;
let captureByKeyboard = false;
// Keyboard capture only: the key is recorded and Save or Cancel comes next.
let captureRecorded = false;
let captureSeq = [];
let pendingKey = null;

const MODIFIER_FLAGS = { Control: "ctrlKey", Shift: "shiftKey", Alt: "altKey", Meta: "metaKey" };

function isMod(name) {
  return MODS.includes(name);
}

// The stored name of a reported key: letters in upper case whatever Shift says, the space bar
// as "Space", longer names ("F15", "Enter", "Control") as reported. WebKitGTK reports the
// Windows/Command key as "Super" where other engines say "Meta": it is the same modifier.
function normalizeKeyName(key) {
  if (key === "Super") return "Meta";
  if (isMod(key)) return key;
  if (key === " ") return "Space";
  if ([...key].length === 1) return key.toUpperCase();
  return key;
}

function capLabel(name) {
  if (name === "Control") return "Ctrl";
  if (name === "Meta") return "Cmd";
  if (name === " ") return "Space";
  return name;
}

function specSeq(spec) {
  return [...spec.modifiers, spec.key];
}

function renderCaps(container, seq, isCapturing) {
  container.replaceChildren();
  container.classList.toggle("keys--capturing", isCapturing);
  if (seq.length === 0) {
    const placeholder = document.createElement("span");
    placeholder.className = "keys__placeholder";
    placeholder.textContent = "Press a key…";
    container.append(placeholder);
    return;
  }
  seq.forEach((name, index) => {
    if (index > 0) {
      const sep = document.createElement("span");
      sep.className = "keys__sep";
      sep.textContent = "›";
      container.append(sep);
    }
    const cap = document.createElement("kbd");
    cap.className = "cap";
    if (seq.length > 1) {
      const order = document.createElement("span");
      order.className = "keys__order";
      order.textContent = String(index + 1);
      cap.append(order);
    }
    cap.append(capLabel(name));
    container.append(cap);
  });
}

// A key as it is said: its stored names joined with "+", such as "Control+F9".
function spokenKey(combo) {
  return [...combo.modifiers, combo.key].join("+");
}

function renderKey() {
  renderCaps(ui.keyChip, specSeq(config.key), false);
  // Change is described by the key it would replace, so moving to it tells which key is set.
  ui.keyCurrent.textContent = "current key " + spokenKey(config.key);
  // The popover names the key too.
  renderPermText();
}

function resetKey() {
  config.key = { key: DEFAULT_KEY.key, modifiers: [...DEFAULT_KEY.modifiers] };
  persist();
  renderKey();
  announce("Key reset to " + spokenKey(DEFAULT_KEY));
}

function showCaptureControls(on) {
  ui.keyHint.classList.toggle("hidden", !on);
  ui.keyOrderHint.classList.toggle("hidden", !on);
  ui.keyChange.classList.toggle("hidden", on);
  ui.keyReset.classList.toggle("hidden", on);
  ui.keySave.classList.toggle("hidden", !on);
  ui.keyCancel.classList.toggle("hidden", !on);
}

function enterCapture(ev) {
  capturing = true;
  // A click that comes from the keyboard (Enter, Space, a screen reader's press) counts no
  // pointer clicks.
  captureByKeyboard = ev.detail === 0;
  captureRecorded = false;
  captureSeq = [];
  pendingKey = null;
  renderCaps(ui.keyChip, captureSeq, true);
  showCaptureControls(true);
  if (!captureByKeyboard) return;
  // Change has just been hidden; the key area takes the focus so that it is not lost.
  ui.keyChip.tabIndex = -1;
  ui.keyChip.focus();
  announce("Press the key combination; Escape cancels");
}

function exitCapture(save) {
  const byKeyboard = captureByKeyboard;
  // Save, Cancel and the key area are hidden or left now: a focus that was on them, or on nothing,
  // goes to Change, which shows again. A focus the person took elsewhere stays there.
  const focus = document.activeElement;
  const focusLeaves = [ui.keyChip, ui.keySave, ui.keyCancel, document.body, null].includes(focus);
  const stored = save && pendingKey !== null;
  if (stored) {
    config.key = pendingKey;
    persist();
  }
  capturing = false;
  captureByKeyboard = false;
  captureRecorded = false;
  captureSeq = [];
  pendingKey = null;
  ui.keyChip.removeAttribute("tabindex");
  showCaptureControls(false);
  renderKey();
  if (focusLeaves) ui.keyChange.focus();
  // The focus moving back to Change is all a reader says of it by itself, so the outcome is told.
  if (byKeyboard) announce((stored ? "Key saved: " : "Key unchanged: ") + spokenKey(config.key));
}

// Keyboard capture: the first key that is not a modifier ends the recording, with the modifiers
// held at that moment, in the order they were pressed.
function recordFromKeyboard(ev, name) {
  const flagged = MODS.filter((m) => ev[MODIFIER_FLAGS[m]]);
  const pressed = captureSeq.filter(isMod);
  pendingKey = { key: name, modifiers: [...pressed, ...flagged.filter((m) => !pressed.includes(m))] };
  captureRecorded = true;
  captureSeq = specSeq(pendingKey);
  renderCaps(ui.keyChip, captureSeq, true);
  ui.keySave.focus();
  announce(spokenKey(pendingKey) + " recorded. Save or Cancel");
}

// Registered on the window for the capture phase, so while recording every key press is taken
// here before any element of the page sees it: no button presses, no focus moves, no typing.
function onCaptureKeyDown(ev) {
  if (!capturing) return;
  if (captureRecorded) {
    onRecordedKeyDown(ev);
    return;
  }
  ev.preventDefault();
  ev.stopPropagation();
  if (ev.key === "Escape" && !ev.ctrlKey && !ev.altKey && !ev.metaKey) {
    exitCapture(false);
    return;
  }
  const name = normalizeKeyName(ev.key);
  if (captureByKeyboard && !isMod(name)) {
    recordFromKeyboard(ev, name);
    return;
  }
  if (captureSeq.includes(name)) return;
  captureSeq.push(name);
  const keys = captureSeq.filter((n) => !isMod(n));
  pendingKey =
    keys.length > 0 ? { key: keys[keys.length - 1], modifiers: captureSeq.filter(isMod) } : null;
  renderCaps(ui.keyChip, captureSeq, true);
}

// While a keyboard capture records, a modifier let go no longer counts for the key to come.
function onCaptureKeyUp(ev) {
  if (!capturing || !captureByKeyboard || captureRecorded) return;
  const name = normalizeKeyName(ev.key);
  if (!isMod(name) || !captureSeq.includes(name)) return;
  captureSeq = captureSeq.filter((n) => n !== name);
  renderCaps(ui.keyChip, captureSeq, true);
}

// Once a keyboard capture has its key, the keys reach the page again; Escape still cancels, and
// Tab keeps to Save and Cancel, the only controls of the key that show.
function onRecordedKeyDown(ev) {
  if (ev.key === "Escape") {
    ev.preventDefault();
    ev.stopPropagation();
    exitCapture(false);
    return;
  }
  const focus = document.activeElement;
  if (ev.key !== "Tab" || ev.ctrlKey || ev.altKey || ev.metaKey) return;
  if (focus !== ui.keySave && focus !== ui.keyCancel) return;
  ev.preventDefault();
  ev.stopPropagation();
  (focus === ui.keySave ? ui.keyCancel : ui.keySave).focus();
}

// ---------- Theme and permission popover ----------

const THEME_CYCLE = { auto: "light", light: "dark", dark: "auto" };
const THEME_ICON = { auto: "◐", light: "☀", dark: "☾" };
const DAY_START = 7;
const DAY_END = 19;

let permGranted = true;

// The shell names its platform on the root element before this script runs, and on Linux also
// the route its key presses take in this session; the user agent is never asked. The popover
// explains what that route needs. A shell that names no platform gets the macOS texts; a Linux
// shell that names no route, or one this page does not know, posts keys through X11 as before.
// On Wayland the route is often still "unknown" when the page loads, while the desktop's services
// start: the core's press report then brings the route once it is known, and where the desktop's
// grant stands. What the report names wins over the shell's word, which may be out of date.
const LINUX_ROUTES = ["x11", "portal", "virtual-keyboard", "none"];
const UNKNOWN_ROUTE = "unknown";
const GRANTS = ["held", "asking", "refused", "stopped", "ended", "none", "unknown"];
const ON_LINUX = document.documentElement.getAttribute("data-platform") === "linux";
let permRoute = (() => {
  if (!ON_LINUX) return "macos";
  const route = document.documentElement.getAttribute("data-input-route");
  return LINUX_ROUTES.includes(route) || route === UNKNOWN_ROUTE ? route : "x11";
})();
// The report's word on the desktop's grant; null until a report has named one.
let permGrant = null;

const PRIVACY = "We never collect any of your data, and this tool runs completely offline.";

// The popover's texts per route: [granted, not granted], each with the same shape. "{key}" stands
// for the key now set, as it is said.
const PERM_TEXTS = {
  macos: [
    "<b>Accessibility is on.</b> Nodvane presses a key ({key}) on a timer while you're switched on. " +
      PRIVACY,
    "macOS needs <b>Accessibility</b> permission so Nodvane can press a key ({key}) on a timer " +
      "while you're switched on. " +
      PRIVACY +
      "<br /><br />Already enabled it? Remove <b>Nodvane</b> from the list, then add it again.",
  ],
  // Chosen only outside Wayland, so the keys reach every window.
  x11: [
    "<b>X11 key input is on.</b> Nodvane presses a key ({key}) on a timer while you're switched on. " +
      PRIVACY,
    "Linux needs an <b>X11</b> display with the XTEST extension so Nodvane can press a key " +
      "({key}) on a timer while you're switched on. " +
      PRIVACY +
      "<br /><br />Is XTEST turned off in your X server's settings? Turn it on, then press " +
      "<b>Check again</b>.",
  ],
  // GNOME and KDE: the person allows it in the desktop's own dialog, which Enable opens. Debian
  // 12's portal remembers nothing, so the dialog comes back with every start of the program.
  portal: [
    "<b>Remote desktop input is on.</b> Nodvane presses a key ({key}) on a timer while you're " +
      "switched on; on GNOME, the remote-control indicator in the top bar shows that keys can be " +
      "sent. " +
      PRIVACY,
    "Wayland needs your desktop's <b>remote desktop</b> permission so Nodvane can press a key " +
      "({key}) on a timer while you're switched on. " +
      PRIVACY +
      "<br /><br />Press <b>Enable</b> and allow remote interaction in your desktop's dialog. Some " +
      "desktops ask again each time Nodvane starts.",
  ],
  // wlroots compositors such as sway: nothing to ask, the keyboard is there or it is not.
  "virtual-keyboard": [
    "<b>Virtual keyboard input is on.</b> Nodvane presses a key ({key}) on a timer while you're " +
      "switched on, through your compositor's virtual keyboard. " +
      PRIVACY,
    "Wayland needs your compositor's <b>virtual keyboard</b> so Nodvane can press a key ({key}) on " +
      "a timer while you're switched on. " +
      PRIVACY +
      "<br /><br />Stopped working? Your compositor no longer offers its virtual keyboard. Start " +
      "Nodvane again, or log in again if that does not help.",
  ],
  // Nothing is pressed here; the granted text shows only when the query itself failed.
  none: [
    "<b>Key input is on.</b> Nodvane presses a key ({key}) on a timer while you're switched on. " +
      PRIVACY,
    "Wayland needs your desktop's <b>RemoteDesktop portal</b> or your compositor's <b>virtual " +
      "keyboard</b> so Nodvane can press a key ({key}) on a timer while you're switched on; this " +
      "desktop offers neither. " +
      PRIVACY +
      "<br /><br />Install <b>xdg-desktop-portal</b> and its backend for your desktop (GNOME or " +
      "KDE), or log in with an X11 session, then start Nodvane again.",
  ],
};

// The person stopped the portal's grant from the desktop (GNOME's stop button in the top bar):
// the same permission is missing, but they need to know it was their stop and that it can be had
// again.
const PORTAL_STOPPED_TEXT =
  "You stopped your desktop's <b>remote desktop</b> permission, so Nodvane no longer presses a " +
  "key ({key}) on a timer while you're switched on. " +
  PRIVACY +
  "<br /><br />Press <b>Enable</b> and allow remote interaction in your desktop's dialog to " +
  "start again.";

// While the route is unknown nothing is pressed yet, and there is nothing to do but wait.
const CHECKING_TEXT =
  "<b>Checking…</b> Nodvane is still finding out how this desktop accepts key presses. Once it " +
  "knows, it presses a key ({key}) on a timer while you're switched on. " +
  PRIVACY;

// Linux has no settings page to open, so that button is never offered there. Only the portal
// really asks (the desktop shows its dialog); on the other routes the request only checks again.
// The route may change once, from unknown, so the label follows it.
function adaptPermActions() {
  if (permRoute === "macos") return;
  ui.permSettings.classList.add("hidden");
  const label = permRoute === "portal" ? "Enable" : "Check again";
  if (ui.permEnable.textContent !== label) ui.permEnable.textContent = label;
}

// The poll runs while switched on, when a missing permission stops the presses and the dot has
// to follow a grant or a withdrawal, and while the popover is open: the answer to Enable comes
// from a dialog of the desktop's, later, and with the switch off it would otherwise show only
// after the next save. Enable sits in the popover, so a request waits for its answer only while
// the popover is open; closing the popover ends the wait.
function permPollDue() {
  return config.enabled === true || !ui.perm.classList.contains("hidden");
}

function own(table, name) {
  return Object.prototype.hasOwnProperty.call(table, name);
}

function nextTheme(theme) {
  return own(THEME_CYCLE, theme) ? THEME_CYCLE[theme] : "auto";
}

// Auto follows the local clock, not the system's appearance: light from 07:00 until 19:00.
function effectiveTheme() {
  if (config.theme === "light" || config.theme === "dark") return config.theme;
  const hour = new Date().getHours();
  return DAY_START <= hour && hour < DAY_END ? "light" : "dark";
}

function applyTheme() {
  document.documentElement.setAttribute("data-theme", effectiveTheme());
  const theme = String(config.theme);
  ui.themeIcon.textContent = own(THEME_ICON, theme) ? THEME_ICON[theme] : THEME_ICON.auto;
  // An empty theme is coloured as Auto, so it is labelled so too rather than left blank.
  const label = theme === "" ? "Auto" : theme.charAt(0).toUpperCase() + theme.slice(1);
  ui.themeText.textContent = label;
  // The name holds the label shown, once. The label's own text is hidden from screen readers: a
  // name taken from it by reference was heard twice, once as the label and once in the name.
  ui.theme.setAttribute("aria-label", label + " Switch theme");
}

async function refreshPermission() {
  const granted = askPermissionGranted();
  if (ON_LINUX) await askRouteAndGrant();
  await granted;
  renderPermPanel();
}

async function askPermissionGranted() {
  try {
    permGranted = (await invoke("input_permission_granted", {})) === true;
  } catch {
    // The check is silent: a query that fails must not nag, so it counts as granted.
    permGranted = true;
  }
}

// A report that fails, or one from an older core that names no route before the first press,
// leaves what the page knew.
async function askRouteAndGrant() {
  let report;
  try {
    report = await invoke("get_presence_report", {});
  } catch {
    return;
  }
  if (report === null || typeof report !== "object") return;
  if (LINUX_ROUTES.includes(report.route) || report.route === UNKNOWN_ROUTE) permRoute = report.route;
  if (GRANTS.includes(report.grant)) permGrant = report.grant;
}

// Key names are stored text, read from the settings file, and the popover's texts are markup.
function markupOf(text) {
  const holder = document.createElement("span");
  holder.textContent = text;
  return holder.innerHTML;
}

function permText() {
  let text;
  if (permRoute === UNKNOWN_ROUTE) text = CHECKING_TEXT;
  else if (!permGranted && permRoute === "portal" && permGrant === "stopped") text = PORTAL_STOPPED_TEXT;
  else text = PERM_TEXTS[permRoute][permGranted ? 0 : 1];
  return text.replace("{key}", markupOf(spokenKey(config.key)));
}

// The poll redraws the popover every few seconds while it is open: its text is replaced only
// when it changes, so that a screen reader reading it keeps its place.
let shownPermText = null;

function renderPermText() {
  const text = permText();
  if (text === shownPermText) return;
  ui.permText.innerHTML = text;
  shownPermText = text;
}

function renderPermPanel() {
  const checking = permRoute === UNKNOWN_ROUTE;
  renderPermText();
  adaptPermActions();
  ui.permActions.classList.toggle("hidden", permGranted || checking);
  // Nothing needs the person while the route is being found out.
  const attention = config.enabled === true && !permGranted && !checking;
  ui.permDot.classList.toggle("hidden", !attention);
  // The dot is seen, not heard: the button's name says it too. The poll redraws this every few
  // seconds, so the name is touched only when it changes.
  const helpName = attention ? "Permission info, needs attention" : "Permission info";
  if (ui.permHelp.getAttribute("aria-label") !== helpName) ui.permHelp.setAttribute("aria-label", helpName);
}

// Elements that take the focus when clicked: a click on one of them while the popover is open
// leaves the focus there.
const FOCUS_TAKERS = "button, input, select, textarea, label, a[href], [tabindex]";

function popoverOpen() {
  return !ui.perm.classList.contains("hidden");
}

// The popover takes the focus when it opens, so that a screen reader reads it and Tab goes on
// through its buttons. Escape does not close it; "?" does, or a click outside.
function openPopover() {
  ui.perm.classList.remove("hidden");
  ui.permHelp.setAttribute("aria-expanded", "true");
  ui.perm.focus();
  paceThePoll();
}

// With returnFocus the focus goes back to "?": it was in the popover, which no longer shows, or
// nowhere after a click on the page's background.
function closePopover(returnFocus) {
  ui.perm.classList.add("hidden");
  ui.permHelp.setAttribute("aria-expanded", "false");
  if (returnFocus) ui.permHelp.focus();
  paceThePoll();
}

// ---------- Let go while nobody looks ----------

// A host may end the page while its window is minimised, to free the memory of the web engine,
// showing a picture of it meanwhile, and load it afresh when the window comes back. The page
// rebuilds itself from the core as at every start, so what it holds only in itself would be lost:
// a key being recorded, a handle being dragged, a time being typed. The host asks pageIsIdle()
// before it ends the page, and lets it live while the answer is not true.
const pointersDown = new Set();

function pageIsIdle() {
  if (capturing || pointersDown.size > 0) return false;
  return ![...document.querySelectorAll("input.slider__time")].some(
    (field) => shownTimes.has(field) && field.value !== shownTimes.get(field)
  );
}

window.addEventListener("pointerdown", (ev) => pointersDown.add(ev.pointerId), true);
for (const end of ["pointerup", "pointercancel"]) {
  window.addEventListener(end, (ev) => pointersDown.delete(ev.pointerId), true);
}
// A release that went elsewhere (the pointer let go outside a window that had lost its grab) is
// seen at the next move, with no button held.
window.addEventListener("pointermove", (ev) => ev.buttons === 0 && pointersDown.delete(ev.pointerId), true);

// The new page takes the picture's place once it shows the settings: pageShown() resolves true
// after the first frame drawn with them.
let settingsShown;
const settingsRendered = new Promise((resolve) => {
  settingsShown = resolve;
});

function pageShown() {
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  // The page fades in as it opens: the picture gives way only once the page stands as the picture
  // shows it, or the person would see it swapped for a faded page. Finite animations only: an
  // endless one never finishes.
  const entrance = () =>
    Promise.all(
      document
        .getAnimations()
        .filter((animation) => animation.effect?.getComputedTiming().endTime !== Infinity)
        .map((animation) => animation.finished.catch(() => undefined))
    );
  // The first frame is the one being drawn with the settings; once the next one starts, it is on
  // its way to the screen.
  return settingsRendered.then(entrance).then(frame).then(frame).then(() => true);
}

if (HOST_ANNOUNCES) silenceOwnLiveRegions();
window.addEventListener("keydown", onCaptureKeyDown, true);
window.addEventListener("keyup", onCaptureKeyUp, true);
window.addEventListener("focus", renderPulse);
window.addEventListener("blur", renderPulse);
document.addEventListener("visibilitychange", renderPulse);
renderPulse();
adaptPermActions();
init();
