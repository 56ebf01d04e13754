// The script with which every shell host marks the page's root element (platform, input route,
// default key) before the page's script runs, read out of its source file,
// core/shell/root_marker_script.hpp, and filled in as root_marker_script() fills it in: so that the
// page tests run the real script.
"use strict";

const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");

const SOURCE = "core/shell/root_marker_script.hpp";
const ATTRIBUTES_PLACEHOLDER = "@ATTRIBUTES@";

function rootMarkerScript(attributes) {
  const source = fs.readFileSync(path.resolve(__dirname, "../..", SOURCE), "utf8");
  const match = source.match(/R"ROOTMARKER\(([\s\S]*?)\)ROOTMARKER"/);
  assert.ok(match, `no root marker script in ${SOURCE}`);
  // The host replaces the first occurrence only, and has nothing to replace without one.
  assert.equal(match[1].split(ATTRIBUTES_PLACEHOLDER).length, 2, "the attributes placeholder, exactly once");
  return match[1].replace(ATTRIBUTES_PLACEHOLDER, JSON.stringify(attributes));
}

module.exports = { rootMarkerScript };
