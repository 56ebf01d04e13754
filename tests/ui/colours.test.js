// The page's colours on an engine that reads neither oklch() nor color-mix() (Safari before 15.4
// and 16.2; the program runs from macOS 11). Chromium cannot be made to forget either, so the
// style sheet is checked as a file: every declaration using them has a plain fallback that such
// an engine keeps. Then the page is drawn once as it is and once without the @supports blocks
// that hold them, as such an engine sees it, and every element's colours must stay close.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { suite, at, defaultConfig } = require("./harness");

const STYLES = path.resolve(__dirname, "../../ui/styles.css");
const MODERN = [
  ["oklch", /\boklch\(/i],
  ["color-mix", /\bcolor-mix\(/i],
];

function modernIn(value) {
  return MODERN.filter(([, pattern]) => pattern.test(value)).map(([name]) => name);
}

// Splits at commas outside parentheses and strings: selector lists.
function splitTopLevel(text) {
  const parts = [];
  let depth = 0;
  let quote = null;
  let start = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (quote) {
      if (c === "\\") i++;
      else if (c === quote) quote = null;
    } else if (c === '"' || c === "'") quote = c;
    else if (c === "(") depth++;
    else if (c === ")") depth--;
    else if (c === "," && depth === 0) {
      parts.push(text.slice(start, i));
      start = i + 1;
    }
  }
  parts.push(text.slice(start));
  return parts.map((p) => p.trim().replace(/\s+/g, " ")).filter(Boolean);
}

// Every declaration of a style sheet in order, with the rule's selectors (null inside an at-rule
// that holds declarations, such as @font-face) and the at-rules around it.
function declarations(css) {
  const text = css.replace(/\/\*[\s\S]*?\*\//g, " ");
  const found = [];
  const frames = [];
  let buffer = "";
  let depth = 0;
  let quote = null;
  const declare = () => {
    const body = buffer.trim();
    buffer = "";
    if (body === "") return;
    const colon = body.indexOf(":");
    assert.ok(colon > 0, `not a declaration: ${body}`);
    const rule = frames.length > 0 ? frames[frames.length - 1] : null;
    const atRules = frames.filter((f) => f.at).map((f) => f.prelude);
    found.push({
      index: found.length,
      property: body.slice(0, colon).trim().toLowerCase(),
      value: body.slice(colon + 1).trim(),
      selectors: rule && !rule.at ? splitTopLevel(rule.prelude) : null,
      supports: atRules.filter((p) => p.startsWith("@supports")),
      context: atRules.filter((p) => !p.startsWith("@supports")).join(" / "),
    });
  };
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (quote) {
      if (c === "\\") buffer += text[i++];
      else if (c === quote) quote = null;
      buffer += c;
      continue;
    }
    if (c === '"' || c === "'") quote = c;
    if (c === "(") depth++;
    if (c === ")") depth--;
    if (depth === 0 && c === "{") {
      const prelude = buffer.trim().replace(/\s+/g, " ");
      frames.push({ prelude, at: prelude.startsWith("@") });
      buffer = "";
    } else if (depth === 0 && c === ";") {
      declare();
    } else if (depth === 0 && c === "}") {
      declare();
      frames.pop();
    } else {
      buffer += c;
    }
  }
  assert.equal(frames.length, 0, "the style sheet's braces are balanced");
  return found;
}

// What is wrong with the fallbacks of a style sheet: one line per declaration using oklch() or
// color-mix() that an older engine would be left without. Either form keeps the colour:
//   - a plain declaration of the same property just before it in the same rule, where the value
//     is read when the sheet is read (no var(), not a custom property), so that an older engine
//     drops the declaration it cannot read and keeps the one before;
//   - an @supports block naming each function the value uses, with a plain declaration of the
//     same property for each of its selectors earlier, outside @supports, in the same @media.
//     A custom property or a value with var() needs this: such a declaration is taken unread
//     and would override the one before, to fail only where the colour is used.
function fallbackProblems(css) {
  const all = declarations(css);
  const problems = [];
  for (const d of all) {
    const used = modernIn(d.value);
    if (used.length === 0) continue;
    const where = `${d.selectors ? d.selectors.join(", ") : "(at-rule)"} { ${d.property}: ${d.value} }`;
    const before = all[d.index - 1];
    const readEarly = !d.property.startsWith("--") && !/\bvar\(/i.test(d.value);
    const justBefore =
      readEarly &&
      before !== undefined &&
      before.property === d.property &&
      modernIn(before.value).length === 0 &&
      JSON.stringify(before.selectors) === JSON.stringify(d.selectors) &&
      JSON.stringify(before.supports) === JSON.stringify(d.supports) &&
      before.context === d.context;
    if (justBefore) continue;
    const unguarded = used.filter((name) => !d.supports.some((cond) => cond.toLowerCase().includes(`${name}(`)));
    if (unguarded.length > 0) {
      problems.push(`${where}: no plain fallback just before it, and no @supports for ${unguarded.join(", ")}`);
      continue;
    }
    for (const selector of d.selectors ?? [null]) {
      const fallback = all.find(
        (e) =>
          e.index < d.index &&
          e.property === d.property &&
          e.supports.length === 0 &&
          e.context === d.context &&
          modernIn(e.value).length === 0 &&
          (selector === null ? e.selectors === null : (e.selectors ?? []).includes(selector))
      );
      if (!fallback) problems.push(`${where}: no plain ${d.property} for ${selector} before it, outside @supports`);
    }
  }
  return problems;
}

// [case, style sheet, how many problems]
const SHEETS = [
  ["a fallback just before, read when the sheet is", ".a { color: #fff; color: oklch(1 0 0); }", 0],
  ["guarded, with the plain rule before", ".a { color: #fff; } @supports (color: oklch(0 0 0)) { .a { color: oklch(1 0 0); } }", 0],
  [
    "a custom property and a var() value, guarded",
    ":root { --c: #fff; } .a { color: #000; } @supports (color: color-mix(in oklch, red, red)) " +
      "{ :root { --c: color-mix(in oklch, red 50%, white); } .a { color: color-mix(in oklch, var(--c) 50%, white); } }",
    0,
  ],
  ["no fallback at all", ".a { color: oklch(1 0 0); }", 1],
  ["a fallback after it", ".a { color: oklch(1 0 0); color: #fff; }", 1],
  ["a fallback of another property", ".a { background: #fff; color: oklch(1 0 0); }", 1],
  ["a custom property with its fallback just before: the later value wins unread", ":root { --c: #fff; --c: oklch(1 0 0); }", 1],
  ["a var() value with its fallback just before", ".a { color: #fff; color: color-mix(in oklch, var(--c) 50%, white); }", 1],
  ["guarded without a plain rule", "@supports (color: oklch(0 0 0)) { .a { color: oklch(1 0 0); } }", 1],
  ["guarded, the plain rule after it", "@supports (color: oklch(0 0 0)) { .a { color: oklch(1 0 0); } } .a { color: #fff; }", 1],
  ["guarded, the plain rule for another selector", ".b { color: #fff; } @supports (color: oklch(0 0 0)) { .a { color: oklch(1 0 0); } }", 1],
  ["guarded, one selector of two without a plain rule", ".a { color: #fff; } @supports (color: oklch(0 0 0)) { .a, .b { color: oklch(1 0 0); } }", 1],
  ["guarded for the other function", ".a { color: #fff; } @supports (color: oklch(0 0 0)) { .a { color: color-mix(in oklch, red, blue); } }", 1],
  ["the plain rule inside @supports too", "@supports (color: red) { .a { color: #fff; } } @supports (color: oklch(0 0 0)) { .a { color: oklch(1 0 0); } }", 1],
  ["the plain rule under another @media", "@media print { .a { color: #fff; } } @supports (color: oklch(0 0 0)) { .a { color: oklch(1 0 0); } }", 1],
  ["a fallback just before that uses oklch itself", ".a { color: oklch(0 0 0); color: oklch(1 0 0); }", 2],
];

test("the fallback check finds a declaration an older engine would be left without", () => {
  for (const [name, css, count] of SHEETS) {
    assert.equal(fallbackProblems(css).length, count, `${name}: ${JSON.stringify(fallbackProblems(css))}`);
  }
});

test("every oklch() and color-mix() declaration in ui/styles.css has its plain fallback", () => {
  const css = fs.readFileSync(STYLES, "utf8");
  const modern = declarations(css).filter((d) => modernIn(d.value).length > 0);
  assert.ok(modern.length > 0, "the style sheet uses oklch() and color-mix()");
  assert.deepEqual(fallbackProblems(css), []);
});

// ---------- The page as an older engine draws it ----------

const env = suite();
const COLOUR_PROPERTIES = [
  "color",
  "background-color",
  "border-top-color",
  "border-right-color",
  "border-bottom-color",
  "border-left-color",
  "outline-color",
  "box-shadow",
];

// Every element's colours, each drawn over white and over black (so that a colour's alpha
// counts) and read back as sRGB bytes.
async function colours(page) {
  return page.evaluate((properties) => {
    const canvas = document.createElement("canvas");
    canvas.width = 1;
    canvas.height = 1;
    const ctx = canvas.getContext("2d", { willReadFrequently: true });
    const drawn = (colour, ground) => {
      ctx.globalCompositeOperation = "copy";
      ctx.fillStyle = ground;
      ctx.fillRect(0, 0, 1, 1);
      ctx.globalCompositeOperation = "source-over";
      ctx.fillStyle = ground;
      ctx.fillStyle = colour;
      ctx.fillRect(0, 0, 1, 1);
      return [...ctx.getImageData(0, 0, 1, 1).data.slice(0, 3)];
    };
    const out = {};
    document.querySelectorAll("*").forEach((el, n) => {
      const style = getComputedStyle(el);
      for (const property of properties) {
        let value = style.getPropertyValue(property);
        if (property === "box-shadow") {
          const match = value.match(/^(?:rgba?|oklch|color)\([^)]*\)/);
          if (!match) continue;
          value = match[0];
        }
        const name = `${n} ${el.tagName.toLowerCase()}${el.id ? "#" + el.id : ""}.${[...el.classList].join(".")} ${property}`;
        out[name] = { value, white: drawn(value, "#fff"), black: drawn(value, "#000") };
      }
    });
    return out;
  }, COLOUR_PROPERTIES);
}

// Removes the @supports blocks that test for oklch() or color-mix(), as an engine that reads
// neither skips them; answers how many went.
function forgetModernColours(page) {
  return page.evaluate(() => {
    let removed = 0;
    for (const sheet of document.styleSheets) {
      for (let i = sheet.cssRules.length - 1; i >= 0; i--) {
        const rule = sheet.cssRules[i];
        if (rule instanceof CSSSupportsRule && /oklch\(|color-mix\(/.test(rule.conditionText)) {
          sheet.deleteRule(i);
          removed++;
        }
      }
    }
    return removed;
  });
}

// [case, page options, what is done before looking]
const VIEWS = [
  ["light, switched off", { time: at(0, "10:00"), config: { ...defaultConfig(), theme: "light" } }, async () => {}],
  ["dark, switched off", { time: at(0, "10:00"), config: { ...defaultConfig(), theme: "dark" } }, async () => {}],
  ["light, active, capturing a key", { time: at(0, "10:00"), config: { ...defaultConfig(), theme: "light", enabled: true } }, (h) => h.page.click("#key-change")],
  ["dark, active, popover open", { time: at(0, "10:00"), config: { ...defaultConfig(), theme: "dark", enabled: true } }, (h) => h.page.click("#perm-help")],
  ["light, waiting", { time: at(5, "10:00"), config: { ...defaultConfig(), theme: "light", enabled: true } }, async () => {}],
  ["dark, waiting, capturing a key", { time: at(5, "10:00"), config: { ...defaultConfig(), theme: "dark", enabled: true } }, (h) => h.page.click("#key-change")],
];

// Within 3 of 255 in each channel, over white and over black: the fallbacks are the modern
// colours rounded to sRGB, and a mix with transparent keeps its colour and its alpha.
const TOLERANCE = 3;

for (const [name, options, act] of VIEWS) {
  test(`an engine without oklch() and color-mix() draws the page as it is: ${name}`, async () => {
    const h = await env.open(options);
    await act(h);
    await h.settle();
    await h.settled();
    const modern = await colours(h.page);
    assert.ok((await forgetModernColours(h.page)) >= 10, "the @supports blocks are there to remove");
    await h.settled();
    const plain = await colours(h.page);
    assert.deepEqual(Object.keys(plain), Object.keys(modern));
    const far = [];
    for (const [what, seen] of Object.entries(modern)) {
      const old = plain[what];
      const distance = Math.max(...["white", "black"].flatMap((g) => seen[g].map((v, i) => Math.abs(v - old[g][i]))));
      if (distance > TOLERANCE) far.push(`${what}: ${seen.value} became ${old.value} (off by ${distance})`);
    }
    assert.deepEqual(far, []);
    // The fallbacks are really in use: nothing drawn from the page's colours is left in oklch.
    assert.deepEqual(
      Object.entries(plain).filter(([, c]) => /oklch/.test(c.value)).map(([what, c]) => `${what}: ${c.value}`),
      []
    );
  });
}
