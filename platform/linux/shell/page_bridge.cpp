#include <initializer_list>
#include <string>
#include <string_view>

#include "core/ports/platform.hpp"
#include "core/shell/bridge_script.hpp"
#include "core/shell/default_key_script.hpp"
#include "core/shell/page_call.hpp"
#include "core/shell/root_marker_script.hpp"
#include "platform/linux/shell/shell_parts.hpp"

namespace nodvane::platform::gtk_shell {
namespace {

constexpr const char* kChannel = "nodvane";

// At document start too, after the bridge script: names the platform on the root element,
// data-platform="linux", and the way keys are posted in this session, data-input-route (x11,
// portal, virtual-keyboard or none), which the page reads (never the user agent) to word its
// permission help. On Wayland the route is usually still "unknown" when the page loads, since
// nothing waits for the desktop's answer; the page then learns it from the press report.
std::string platform_script() {
  return root_marker_script({{"data-platform", "linux"}, {"data-input-route", input_route_name()}});
}

// The page's call arrives as the JSON text the bridge script made; anything else is not a call
// of that script. Answered by the bridge code every shell host shares.
std::string run_call(const CommandHandler& handle_command, JSCValue* message) {
  if (!jsc_value_is_string(message)) {
    return answer_page_call(handle_command, "");
  }
  gchar* text = jsc_value_to_string(message);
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
  for (const std::string& source :
       {std::string(kBridgeScript), platform_script(), default_key_script()}) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
  }
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kChannel,
                                                                         nullptr);
  register_announcement_channel(manager);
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
