#include <string>

#include "core/shell/page_call.hpp"
#include "platform/linux/shell/shell_parts.hpp"

namespace nodvane::platform::gtk_shell {
namespace {

constexpr const char* kChannel = "nodvane";

// Runs at document start in the app's pages, before any of the page's own scripts. Every answer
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
})();
)JS";

// The page's call as JSON text; answered by the bridge code every shell host shares.
std::string run_call(const CommandHandler& handle_command, JSCValue* message) {
  gchar* text = jsc_value_to_json(message, 0);
  std::string answer = answer_page_call(handle_command, text != nullptr ? text : "");
  g_free(text);
  return answer;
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
                                 : refuse_page_call();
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
