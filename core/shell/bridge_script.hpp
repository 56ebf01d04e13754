#pragma once

#include <string_view>

#include "core/settings/json_tree.hpp"

namespace nodvane::platform {

// Runs at document start in the app's pages, before any of the page's own scripts. The call
// travels as one JSON text made here, and every answer comes back as one JSON text too,
// {"ok": value} or {"err": text}, so that a failed command rejects with exactly its error string
// rather than a wrapped Error object.
//
// WebKit's own transport of a posted value leaves the call unanswered forever when the value
// holds a function, a symbol or a DOM node, and JSON.stringify drops functions silently and
// throws on a cycle or a BigInt. So the arguments are checked first, without recursion: plain
// objects, arrays and JSON's scalars only, no cycle, nested at most MAX_DEPTH levels (the
// settings readers' limit). Refused arguments still go out, as the reason alone, so that the
// core answers the call as any other: a command without arguments ignores them and an unknown
// name is reported as unknown. Whatever else fails rejects with a string too.
//
// A host whose screen readers do not read the page's live regions (WebKitGTK under Orca) also
// registers the message handler `nodvaneAnnounce`; the script then gives the page
// window.nodvane.announce(text), which hands the text to the host to be spoken there. Nothing is
// answered, and the core never sees it. Where the handler is missing, announce is not defined and
// the page speaks through its own live region.
inline constexpr std::string_view kBridgeScript = R"JS(
(() => {
  const MAX_DEPTH = 128;
  const channel = window.webkit.messageHandlers.nodvane;

  // "depth", "type" or null when the value can travel as JSON.
  function refusal(value) {
    const pending = [{ value, key: "", depth: 0 }];
    const path = [];
    while (pending.length > 0) {
      const item = pending.pop();
      if (item.leave) {
        path.pop();
        continue;
      }
      let current = item.value;
      if (current !== null && typeof current === "object" && typeof current.toJSON === "function") {
        current = current.toJSON(item.key);
      }
      const type = typeof current;
      if (current === null || type === "undefined" || type === "boolean" || type === "number" || type === "string") {
        continue;
      }
      if (type !== "object") {
        return "type";
      }
      const array = Array.isArray(current);
      const prototype = Object.getPrototypeOf(current);
      if (!array && prototype !== Object.prototype && prototype !== null) {
        return "type";
      }
      if (item.depth >= MAX_DEPTH) {
        return "depth";
      }
      if (path.includes(current)) {
        return "type";
      }
      path.push(current);
      pending.push({ leave: true });
      const keys = array ? Array.from(current, (_, index) => index) : Object.keys(current);
      for (const key of keys) {
        pending.push({ value: current[key], key: String(key), depth: item.depth + 1 });
      }
    }
    return null;
  }

  function callText(cmd, args) {
    let refused;
    try {
      refused = refusal(args);
      if (refused === null) {
        return JSON.stringify({ cmd, args });
      }
    } catch (error) {
      refused = "type";
    }
    return JSON.stringify({ cmd, refused });
  }

  async function invoke(cmd, args) {
    let answer;
    try {
      answer = JSON.parse(await channel.postMessage(callText(String(cmd), args)));
    } catch (error) {
      throw String(error);
    }
    if ("err" in answer) {
      throw answer.err;
    }
    return answer.ok;
  }
  const bridge = { invoke };
  const announcer = window.webkit.messageHandlers.nodvaneAnnounce;
  if (announcer) {
    bridge.announce = (text) => {
      try {
        announcer.postMessage(String(text));
      } catch (error) {
        // Nothing to tell the page: an announcement that cannot be spoken is simply not heard.
      }
    };
  }
  Object.defineProperty(window, "nodvane", {
    value: Object.freeze(bridge),
    enumerable: true,
  });
})();
)JS";

static_assert(kBridgeScript.find("const MAX_DEPTH = 128;") != std::string_view::npos &&
                  json_tree::kMaxDepth == 128,
              "the bridge script refuses arguments at the settings readers' depth limit");

}  // namespace nodvane::platform
