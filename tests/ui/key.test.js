// Key capture: what is recorded, what is stored, what is shown, and that no key press reaches the
// page while recording; with the pointer every key until Save, from the keyboard the first key
// that is not a modifier, then Save or Cancel by keys.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { suite, coreDefaultKey, defaultConfig, accessibleOf } = require("./harness");

const env = suite();

// The key area as text: one entry per cap ("1Shift"), separators and placeholder included.
async function area(page) {
  return page.evaluate(() => {
    const chip = document.getElementById("key-chip");
    return {
      capturing: chip.classList.contains("keys--capturing"),
      items: [...chip.children].map((c) =>
        c.classList.contains("keys__sep") ? "›" : c.classList.contains("keys__placeholder") ? `(${c.textContent})` : c.textContent
      ),
      orders: [...chip.querySelectorAll(".cap .keys__order")].map((o) => o.textContent),
    };
  });
}

async function visible(page) {
  return page.evaluate(() =>
    ["key-change", "key-save", "key-cancel", "key-reset", "key-hint", "key-order-hint"].filter(
      (id) => !document.getElementById(id).classList.contains("hidden")
    )
  );
}

// Each step is [kind, key]: down, up or press, as Playwright names keys.
async function play(page, steps) {
  for (const [kind, key] of steps) await page.keyboard[kind](key);
}

const CASES = [
  {
    name: "A then B stores B alone",
    steps: [["press", "KeyA"], ["press", "KeyB"]],
    during: ["1A", "›", "2B"],
    stored: { key: "B", modifiers: [] },
    after: ["B"],
  },
  {
    name: "Shift, A, Control stores A with Shift and Control in press order",
    steps: [["down", "Shift"], ["down", "KeyA"], ["down", "Control"], ["up", "Control"], ["up", "KeyA"], ["up", "Shift"]],
    during: ["1Shift", "›", "2A", "›", "3Ctrl"],
    stored: { key: "A", modifiers: ["Shift", "Control"] },
    after: ["1Shift", "›", "2Ctrl", "›", "3A"],
  },
  {
    name: "a lower-case letter is stored upper-case",
    steps: [["press", "a"]],
    during: ["A"],
    stored: { key: "A", modifiers: [] },
    after: ["A"],
  },
  {
    name: "Control with Escape records Escape",
    steps: [["down", "Control"], ["press", "Escape"], ["up", "Control"]],
    during: ["1Ctrl", "›", "2Escape"],
    stored: { key: "Escape", modifiers: ["Control"] },
    after: ["1Ctrl", "›", "2Escape"],
  },
  {
    name: "held keys and both Shifts are added once",
    steps: [["down", "ShiftLeft"], ["down", "ShiftRight"], ["down", "KeyK"], ["down", "KeyK"], ["down", "KeyK"], ["up", "KeyK"], ["press", "ShiftLeft"]],
    during: ["1Shift", "›", "2K"],
    stored: { key: "K", modifiers: ["Shift"] },
    after: ["1Shift", "›", "2K"],
  },
  {
    name: "Meta and Space are named Meta and Space, shown as Cmd and Space",
    steps: [["down", "Meta"], ["press", "Space"], ["up", "Meta"]],
    during: ["1Cmd", "›", "2Space"],
    stored: { key: "Space", modifiers: ["Meta"] },
    after: ["1Cmd", "›", "2Space"],
  },
  {
    name: "named keys keep their names",
    steps: [["down", "Alt"], ["press", "F12"], ["up", "Alt"]],
    during: ["1Alt", "›", "2F12"],
    stored: { key: "F12", modifiers: ["Alt"] },
    after: ["1Alt", "›", "2F12"],
  },
];

for (const { name, steps, during, stored, after } of CASES) {
  test(`capture: ${name}`, async () => {
    const h = await env.open({});
    await h.page.click("#key-change");
    await play(h.page, steps);
    assert.deepEqual((await area(h.page)).items, during);
    await h.page.click("#key-save");
    assert.deepEqual((await area(h.page)).items, after, "the new key shows at once");
    await h.settle();
    assert.deepEqual(h.savedConfigs().map((c) => c.key), [stored]);
    assert.deepEqual(h.readConfigFile().key, stored);
    assert.deepEqual(await area(h.page), {
      capturing: false,
      items: after,
      orders: after.length > 1 ? after.filter((x) => x !== "›").map((_, i) => String(i + 1)) : [],
    });
  });
}

test("capture mode shows the placeholder, the hints and Save and Cancel; leaving it restores the rest", async () => {
  const h = await env.open({});
  assert.deepEqual(await visible(h.page), ["key-change", "key-reset"]);
  assert.deepEqual(await area(h.page), { capturing: false, items: [coreDefaultKey()], orders: [] });
  await h.page.click("#key-change");
  assert.deepEqual(await visible(h.page), ["key-save", "key-cancel", "key-hint", "key-order-hint"]);
  assert.deepEqual(await area(h.page), { capturing: true, items: ["(Press a key…)"], orders: [] });
  await h.page.keyboard.press("KeyQ");
  await h.page.click("#key-cancel");
  await h.settle();
  assert.deepEqual(await visible(h.page), ["key-change", "key-reset"]);
  assert.deepEqual(await area(h.page), { capturing: false, items: [coreDefaultKey()], orders: [] });
  assert.equal(h.savedConfigs().length, 0);
});

test("Escape alone or with Shift cancels; Save with nothing or modifiers only stores nothing", async (t) => {
  const cases = [
    ["Escape", [["press", "KeyQ"], ["press", "Escape"]], false],
    ["Shift+Escape", [["press", "KeyQ"], ["down", "Shift"], ["press", "Escape"], ["up", "Shift"]], false],
    ["Save with nothing recorded", [], true],
    ["Save with modifiers only", [["down", "Control"], ["down", "Shift"], ["up", "Shift"], ["up", "Control"]], true],
  ];
  for (const [name, steps, clickSave] of cases) {
    await t.test(name, async () => {
      const h = await env.open({ config: { ...defaultConfig(), key: { key: "K", modifiers: ["Control"] } } });
      await h.page.click("#key-change");
      await play(h.page, steps);
      if (clickSave) await h.page.click("#key-save");
      await h.settle();
      assert.deepEqual(await visible(h.page), ["key-change", "key-reset"]);
      assert.deepEqual((await area(h.page)).items, ["1Ctrl", "›", "2K"]);
      assert.deepEqual(await h.page.evaluate(() => config.key), { key: "K", modifiers: ["Control"] });
      assert.equal(h.savedConfigs().length, 0);
    });
  }
});

test("while capturing no key press reaches the page", async () => {
  const h = await env.open({});
  await h.page.evaluate(() => {
    window.seenKeys = [];
    document.addEventListener("keydown", (ev) => window.seenKeys.push(ev.key), true);
    window.addEventListener("keydown", (ev) => window.seenKeys.push("window:" + ev.key));
  });
  await h.page.click("#key-change");
  await h.page.focus("#master");
  await h.page.keyboard.press("Enter");
  await h.page.keyboard.press("Space");
  await h.page.keyboard.press("Tab");
  assert.equal(await h.page.evaluate(() => document.activeElement.id), "master", "Tab did not move the focus");
  await h.page.focus("#startup");
  await h.page.keyboard.press("Space");
  await h.page.focus(`#schedule .day-row:nth-child(1) .slider__time--start`);
  await h.page.keyboard.press("Digit1");
  await h.page.keyboard.press("ArrowUp");
  await h.settle();
  assert.equal(await h.page.getAttribute("#master", "aria-checked"), "false");
  assert.equal(await h.page.isChecked("#startup"), false);
  assert.equal(await h.page.inputValue(`#schedule .day-row:nth-child(1) .slider__time--start`), "09:00");
  assert.deepEqual(await h.page.evaluate(() => window.seenKeys), []);
  assert.equal(h.savedConfigs().length, 0);
  assert.deepEqual((await area(h.page)).items, ["1Enter", "›", "2Space", "›", "3Tab", "›", "41", "›", "5ArrowUp"]);
  // out of capture mode keys take their usual course again
  await h.page.keyboard.press("Escape");
  await h.page.focus("#master");
  await h.page.keyboard.press("Enter");
  await h.settle();
  assert.equal(await h.page.getAttribute("#master", "aria-checked"), "true");
  assert.ok((await h.page.evaluate(() => window.seenKeys)).includes("Enter"));
});

// [the default key the shell names on the root element (none: no attribute), the key Reset stores]
const RESET_DEFAULTS = [
  [undefined, "F15"],
  ["", "F15"],
  ["F18", "F18"],
];

for (const [named, stored] of RESET_DEFAULTS) {
  test(`Reset stores ${stored} without modifiers when the shell names ${JSON.stringify(named)}`, async () => {
    const h = await env.open({
      announce: true,
      defaultKey: named,
      config: { ...defaultConfig(), key: { key: "K", modifiers: ["Control", "Shift"] } },
    });
    assert.deepEqual((await area(h.page)).items, ["1Ctrl", "›", "2Shift", "›", "3K"]);
    assert.equal((await accessibleOf(h.page, "#key-change")).description, "current key Control+Shift+K");
    await h.page.click("#key-reset");
    assert.deepEqual(await area(h.page), { capturing: false, items: [stored], orders: [] });
    assert.equal((await accessibleOf(h.page, "#key-change")).description, `current key ${stored}`);
    assert.deepEqual(await h.announced(), [`Key reset to ${stored}`]);
    assert.match(await h.page.innerHTML("#perm-text"), new RegExp(`a key \\(${stored}\\) on a timer`));
    await h.settle();
    assert.deepEqual(h.savedConfigs().map((c) => c.key), [{ key: stored, modifiers: [] }]);
    assert.deepEqual(h.readConfigFile().key, { key: stored, modifiers: [] });
    // the default is copied, never shared with the record
    await h.page.evaluate(() => config.key.modifiers.push("Alt"));
    assert.deepEqual(await h.page.evaluate(() => DEFAULT_KEY), { key: stored, modifiers: [] });
  });
}

test("key names and cap labels", async () => {
  const { page } = await env.open({});
  const names = ["a", "Z", " ", "Control", "Shift", "Alt", "Meta", "Super", "F15", "Enter", "é", "1", "ArrowLeft"];
  const result = await page.evaluate(
    (list) => ({
      normalized: list.map(normalizeKeyName),
      labels: ["Control", "Meta", " ", "Alt", "Shift", "Space", "Enter", "Tab", "F15", "A"].map(capLabel),
      seq: specSeq({ key: "K", modifiers: ["Control", "Shift"] }),
      mods: MODS,
    }),
    names
  );
  assert.deepEqual(result, {
    // "Super" is WebKitGTK's name for the key other engines call "Meta".
    normalized: ["A", "Z", "Space", "Control", "Shift", "Alt", "Meta", "Meta", "F15", "Enter", "É", "1", "ArrowLeft"],
    labels: ["Ctrl", "Cmd", "Space", "Alt", "Shift", "Space", "Enter", "Tab", "F15", "A"],
    seq: ["Control", "Shift", "K"],
    mods: ["Control", "Shift", "Alt", "Meta"],
  });
});

// ---------- Capture from the keyboard ----------

async function focused(page) {
  return page.evaluate(() => {
    const el = document.activeElement;
    return el === null || el === document.body ? "nothing" : el.id;
  });
}

// Change pressed from the keyboard: the key area takes the focus and the page asks for the key.
async function changeByKeyboard(h, key = "Enter") {
  await h.page.focus("#key-change");
  await h.page.keyboard.press(key);
  assert.equal(await focused(h.page), "key-chip", "the key area has the focus");
  assert.deepEqual(await visible(h.page), ["key-save", "key-cancel", "key-hint", "key-order-hint"]);
  assert.deepEqual(await area(h.page), { capturing: true, items: ["(Press a key…)"], orders: [] });
  assert.deepEqual(await h.announced(), ["Press the key combination; Escape cancels"]);
}

test("Change is named Change and described by the key it would replace", async () => {
  const h = await env.open({});
  assert.deepEqual(await accessibleOf(h.page, "#key-change"), {
    role: "button",
    name: "Change",
    description: `current key ${coreDefaultKey()}`,
  });
});

// [what is pressed after Change, as Playwright names keys, the key recorded, what is said]
const KEYBOARD_RECORDINGS = [
  ["Control+F9", [["press", "Control+F9"]], { key: "F9", modifiers: ["Control"] }, "Control+F9"],
  [
    "Shift, then Control, held, then A",
    [["down", "Shift"], ["down", "Control"], ["press", "KeyA"], ["up", "Control"], ["up", "Shift"]],
    { key: "A", modifiers: ["Shift", "Control"] },
    "Shift+Control+A",
  ],
  [
    "Control pressed and let go, then F9",
    [["down", "Control"], ["up", "Control"], ["press", "F9"]],
    { key: "F9", modifiers: [] },
    "F9",
  ],
  ["Tab, recorded rather than moving the focus", [["press", "Tab"]], { key: "Tab", modifiers: [] }, "Tab"],
  ["Space", [["press", "Space"]], { key: "Space", modifiers: [] }, "Space"],
  ["Control+Escape", [["press", "Control+Escape"]], { key: "Escape", modifiers: ["Control"] }, "Control+Escape"],
  ["Meta+Space", [["press", "Meta+Space"]], { key: "Space", modifiers: ["Meta"] }, "Meta+Space"],
  ["a lower-case letter", [["press", "q"]], { key: "Q", modifiers: [] }, "Q"],
];

for (const [name, steps, recorded, spoken] of KEYBOARD_RECORDINGS) {
  test(`capture from the keyboard ends at the first key that is not a modifier: ${name}`, async () => {
    const h = await env.open({ announce: true });
    await changeByKeyboard(h);
    await play(h.page, steps);
    await h.settle();
    const seq = [...recorded.modifiers, recorded.key].map((k) => ({ Control: "Ctrl", Meta: "Cmd" })[k] || k);
    const shown = seq.length === 1 ? seq : seq.flatMap((k, i) => (i === 0 ? [`1${k}`] : ["›", `${i + 1}${k}`]));
    assert.deepEqual((await area(h.page)).items, shown, "the area shows what was recorded");
    assert.equal(await focused(h.page), "key-save", "Save has the focus");
    assert.deepEqual(await visible(h.page), ["key-save", "key-cancel", "key-hint", "key-order-hint"]);
    assert.deepEqual(await h.announced(), [`${spoken} recorded. Save or Cancel`]);
    assert.equal(h.savedConfigs().length, 0, "nothing is saved before Save");
    // a later key is not recorded: the keys reach the page again
    await h.page.keyboard.press("KeyZ");
    assert.deepEqual((await area(h.page)).items, shown);
    await h.page.keyboard.press("Enter");
    await h.settle();
    assert.deepEqual(h.savedConfigs().map((c) => c.key), [recorded]);
    assert.deepEqual(h.readConfigFile().key, recorded);
  });
}

test("after the key is recorded, Tab and Shift+Tab keep to Save and Cancel", async () => {
  const h = await env.open({ announce: true });
  await changeByKeyboard(h);
  await h.page.keyboard.press("F9");
  // [key, the control focused afterwards]
  const moves = [
    ["Tab", "key-cancel"],
    ["Tab", "key-save"],
    ["Shift+Tab", "key-cancel"],
    ["Shift+Tab", "key-save"],
  ];
  for (const [key, expected] of moves) {
    await h.page.keyboard.press(key);
    assert.equal(await focused(h.page), expected, `${key}`);
  }
  assert.equal((await area(h.page)).capturing, true, "still capturing");
});

// [how the capture ends after Control+F9, the keys, whether it is saved, what is said]
const KEYBOARD_ENDINGS = [
  ["Enter on Save", ["Enter"], true, ["Key saved: Control+F9"]],
  ["Space on Save", ["Space"], true, ["Key saved: Control+F9"]],
  ["Tab to Cancel, Enter", ["Tab", "Enter"], false, ["Key unchanged: K"]],
  ["Shift+Tab to Cancel, Space", ["Shift+Tab", "Space"], false, ["Key unchanged: K"]],
  ["Escape", ["Escape"], false, ["Key unchanged: K"]],
  ["Escape on Cancel", ["Tab", "Escape"], false, ["Key unchanged: K"]],
];

for (const [name, keys, saves, said] of KEYBOARD_ENDINGS) {
  test(`capture from the keyboard ends: ${name}`, async () => {
    const old = { key: "K", modifiers: [] };
    const recorded = { key: "F9", modifiers: ["Control"] };
    const h = await env.open({ announce: true, config: { ...defaultConfig(), key: old } });
    await changeByKeyboard(h, "Space");
    await h.page.keyboard.press("Control+F9");
    assert.deepEqual(await h.announced(), ["Control+F9 recorded. Save or Cancel"]);
    for (const key of keys) await h.page.keyboard.press(key);
    await h.settle();
    const now = saves ? recorded : old;
    assert.deepEqual(await visible(h.page), ["key-change", "key-reset"]);
    assert.equal(await focused(h.page), "key-change", "the focus is back on Change");
    assert.deepEqual(await h.announced(), said);
    assert.deepEqual(h.savedConfigs().map((c) => c.key), saves ? [recorded] : []);
    assert.deepEqual(h.readConfigFile().key, now);
    assert.deepEqual(await h.page.evaluate(() => config.key), now);
    assert.equal(
      (await accessibleOf(h.page, "#key-change")).description,
      saves ? "current key Control+F9" : "current key K",
      "Change is described by the key now set"
    );
    // out of capture mode keys take their usual course again
    await h.page.keyboard.press("Tab");
    assert.equal(await focused(h.page), "key-reset");
  });
}

test("Escape alone cancels before and after the key, naming the key kept; with Control it is the key", async () => {
  const h = await env.open({ announce: true, config: { ...defaultConfig(), key: { key: "K", modifiers: ["Alt"] } } });
  await changeByKeyboard(h);
  await h.page.keyboard.down("Control");
  await h.page.keyboard.press("Escape");
  // Control+Escape is a key like any other; Escape alone cancels
  assert.deepEqual(await h.announced(), ["Control+Escape recorded. Save or Cancel"]);
  await h.page.keyboard.up("Control");
  await h.page.keyboard.press("Escape");
  assert.deepEqual(await h.announced(), ["Key unchanged: Alt+K"]);
  await changeByKeyboard(h);
  await h.page.keyboard.press("Escape");
  await h.settle();
  assert.deepEqual(await h.announced(), ["Key unchanged: Alt+K"]);
  assert.equal(await focused(h.page), "key-change");
  assert.equal(h.savedConfigs().length, 0);
});

test("a capture started with the pointer is as before: every key until Save, and nothing said", async () => {
  const h = await env.open({ announce: true });
  await h.page.click("#key-change");
  assert.notEqual(await focused(h.page), "key-chip", "the key area does not take the focus");
  await h.page.keyboard.press("Control+F9");
  await h.page.keyboard.press("Tab");
  await h.page.keyboard.press("Enter");
  assert.deepEqual((await area(h.page)).items, ["1Ctrl", "›", "2F9", "›", "3Tab", "›", "4Enter"]);
  assert.deepEqual(await visible(h.page), ["key-save", "key-cancel", "key-hint", "key-order-hint"]);
  await h.page.click("#key-save");
  await h.settle();
  assert.deepEqual(h.savedConfigs().map((c) => c.key), [{ key: "Enter", modifiers: ["Control"] }]);
  assert.deepEqual(await h.announced(), []);
});
