#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/settings/json_tree.hpp"
#include "core/shell/command_args.hpp"
#include "core/shell/commands.hpp"
#include "platform/linux/shell/shell_parts.hpp"

namespace nodvane::platform::gtk_shell {
namespace {

constexpr const char* kChannel = "nodvane";

// Runs at document start in the app's pages, before any of the page's own scripts. Every answer
// comes back as one JSON text, {"ok": value} or {"err": text}, so that a failed command rejects
// with exactly its error string rather than a wrapped Error object.
//
// The arguments travel as JSON text made here. WebKit's own transport of a posted value leaves
// the call unanswered forever when the value holds a function, a symbol or a DOM node, so the
// value is first checked, without recursion: plain objects, arrays and JSON's scalars only, no
// cycle, nested at most MAX_DEPTH levels. A refused value still goes out, as the reason alone,
// so that the core answers the call as any other: a command without arguments ignores it and an
// unknown name is reported as unknown. Whatever else goes wrong rejects with a string too.
constexpr std::string_view kBridgeScript = R"JS(
(() => {
  const MAX_DEPTH = @MAX_DEPTH@;
  const channel = window.webkit.messageHandlers.nodvane;

  // "depth", "type" or null (the value can travel as JSON).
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
      for (const key of array ? current.keys() : Object.keys(current)) {
        pending.push({ value: current[key], key: String(key), depth: item.depth + 1 });
      }
    }
    return null;
  }

  function message(cmd, args) {
    let refused;
    try {
      refused = refusal(args);
      if (refused === null) {
        return { cmd, args: JSON.stringify(args) };
      }
    } catch (error) {
      refused = "type";
    }
    return { cmd, refused };
  }

  async function invoke(cmd, args) {
    let answer;
    try {
      answer = JSON.parse(await channel.postMessage(message(String(cmd), args)));
    } catch (error) {
      throw String(error);
    }
    if ("err" in answer) {
      throw answer.err;
    }
    return answer.ok;
  }
  Object.defineProperty(window, "nodvane", {
    value: Object.freeze({ invoke }),
    enumerable: true,
  });
})();
)JS";

std::string bridge_script() {
  std::string script(kBridgeScript);
  constexpr std::string_view kPlaceholder = "@MAX_DEPTH@";
  script.replace(script.find(kPlaceholder), kPlaceholder.size(),
                 std::to_string(json_tree::kMaxDepth));
  return script;
}

std::string dump(const nlohmann::ordered_json& value) {
  // Replace rather than throw on text that is not valid UTF-8.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string answer_error(std::string text) {
  return dump({{"err", std::move(text)}});
}

// Owns one reference to a JSCValue.
struct JscValueRef {
  JSCValue* value;
  explicit JscValueRef(JSCValue* owned) : value(owned) {}
  ~JscValueRef() { g_object_unref(value); }
  JscValueRef(const JscValueRef&) = delete;
  JscValueRef& operator=(const JscValueRef&) = delete;
};

// The call's arguments: the JSON text made by the bridge script (checked for depth again before
// it is parsed), the reason the script refused the value, or nothing, which becomes an empty
// object that commands without arguments ignore.
CommandArgs read_args(JSCValue* message) {
  if (jsc_value_object_has_property(message, "refused")) {
    const JscValueRef refused(jsc_value_object_get_property(message, "refused"));
    gchar* reason = jsc_value_to_string(refused.value);
    const bool too_deep = reason != nullptr && std::string_view(reason) == "depth";
    g_free(reason);
    if (too_deep) {
      return failure(args_too_deep_message(json_tree::kMaxDepth));
    }
    return failure(std::string(kArgsNotJson));
  }
  const JscValueRef args(jsc_value_object_get_property(message, "args"));
  if (jsc_value_is_undefined(args.value)) {
    return nlohmann::json::object();
  }
  if (!jsc_value_is_string(args.value)) {
    return failure(std::string(kArgsNotJson));
  }
  gchar* text = jsc_value_to_string(args.value);
  CommandArgs parsed = parse_command_args(text != nullptr ? text : "");
  g_free(text);
  return parsed;
}

// The page's call: {"cmd": NAME, "args": JSON_TEXT} (args may be absent), or {"cmd": NAME,
// "refused": REASON} when the arguments could not be sent.
std::string run_call(const CommandHandler& handle_command, JSCValue* message) {
  if (!jsc_value_is_object(message)) {
    return answer_error("invalid command call");
  }
  const JscValueRef cmd(jsc_value_object_get_property(message, "cmd"));
  if (!jsc_value_is_string(cmd.value)) {
    return answer_error("invalid command call");
  }
  gchar* name_text = jsc_value_to_string(cmd.value);
  const std::string name = name_text != nullptr ? name_text : "";
  g_free(name_text);
  const CommandArgs args = read_args(message);

  // Nothing may unwind into WebKit's C callback; a throwing handler fails only this call.
  try {
    std::optional<Result<nlohmann::ordered_json>> result = handle_command(name, args);
    if (!result) {
      return answer_error(command_not_found_message(name));
    }
    if (!result->ok()) {
      return answer_error(result->error().message);
    }
    nlohmann::ordered_json answer = nlohmann::ordered_json::object();
    answer["ok"] = std::move(*result).value();
    return dump(answer);
  } catch (const std::exception& error) {
    return answer_error(error.what());
  }
}

struct Bridge {
  WebKitWebView* view;
  const CommandHandler* handle_command;
};

// Every call is answered here, synchronously on the main thread, so answers leave in the order
// in which the calls arrived.
gboolean on_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                 gpointer data) {
  const auto& bridge = *static_cast<const Bridge*>(data);
  // The message handler is reachable from any page shown in the view and its signal names no
  // sender, so the page's origin is checked here rather than trusted from the script allow-list.
  const gchar* page = webkit_web_view_get_uri(bridge.view);
  const std::string answer = page != nullptr && is_app_uri(page)
                                 ? run_call(*bridge.handle_command, message)
                                 : answer_error("commands are not available to this page");
  JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), answer.c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
  return TRUE;
}

}  // namespace

void install_bridge_script(WebKitUserContentManager* manager) {
  const std::string app_pages = std::string(kAppOrigin) + "/*";
  const gchar* allow_list[] = {app_pages.c_str(), nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(bridge_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kChannel,
                                                                         nullptr);
}

void connect_bridge(WebKitUserContentManager* manager, WebKitWebView* view,
                    const CommandHandler* handle_command) {
  const std::string signal = std::string("script-message-with-reply-received::") + kChannel;
  g_signal_connect_data(
      manager, signal.c_str(), G_CALLBACK(on_call), new Bridge{view, handle_command},
      [](gpointer bridge, GClosure*) { delete static_cast<Bridge*>(bridge); },
      static_cast<GConnectFlags>(0));
}

}  // namespace nodvane::platform::gtk_shell
