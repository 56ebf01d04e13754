#include <exception>
#include <string>

#include <nlohmann/json.hpp>

#include "core/shell/commands.hpp"
#include "platform/linux/shell/shell_parts.hpp"

namespace nodvane::platform::gtk_shell {
namespace {

constexpr const char* kChannel = "nodvane";

// Runs at document start in the app's pages, before any of the page's own scripts: it defines
// the bridge and names the platform on the root element (data-platform="linux"). Every answer
// comes back as one JSON text, {"ok": value} or {"err": text}, so that a failed command rejects
// with exactly its error string rather than a wrapped Error object.
constexpr const char* kBridgeScript = R"JS(
(() => {
  const channel = window.webkit.messageHandlers.nodvane;
  async function invoke(cmd, args) {
    const answer = JSON.parse(await channel.postMessage({ cmd: String(cmd), args }));
    if ("err" in answer) {
      throw answer.err;
    }
    return answer.ok;
  }
  Object.defineProperty(window, "nodvane", {
    value: Object.freeze({ invoke }),
    enumerable: true,
  });
  // The page words its permission help for the platform it runs on and learns which one from
  // this attribute, set before its own script runs.
  const markPlatform = () => {
    if (!document.documentElement) return false;
    document.documentElement.setAttribute("data-platform", "linux");
    return true;
  };
  if (!markPlatform()) {
    new MutationObserver((_, observer) => markPlatform() && observer.disconnect())
      .observe(document, { childList: true });
  }
})();
)JS";

std::string dump(const nlohmann::ordered_json& value) {
  // Replace rather than throw on text that is not valid UTF-8.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string answer_error(std::string text) {
  return dump({{"err", std::move(text)}});
}

// The page's call as JSON: {"cmd": NAME, "args": VALUE}; absent args become an empty object,
// which commands without arguments ignore.
std::string run_call(const CommandHandler& handle_command, JSCValue* message) {
  gchar* text = jsc_value_to_json(message, 0);
  nlohmann::json call =
      nlohmann::json::parse(text != nullptr ? text : "", nullptr, /*allow_exceptions=*/false);
  g_free(text);
  if (!call.is_object() || !call.contains("cmd") || !call["cmd"].is_string()) {
    return answer_error("invalid command call");
  }
  const std::string name = call["cmd"].get<std::string>();
  const nlohmann::json args = call.contains("args") ? call["args"] : nlohmann::json::object();

  // Nothing may unwind into WebKit's C callback; a throwing handler fails only this call.
  try {
    std::optional<Result<nlohmann::ordered_json>> result = handle_command(name, args);
    if (!result) {
      return answer_error(command_not_found_message(name));
    }
    if (!result->ok()) {
      return answer_error(result->error().message);
    }
    return dump({{"ok", std::move(*result).value()}});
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
      webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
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
