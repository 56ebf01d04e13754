// The page's announcements, spoken through the window's own accessible objects.
//
// Orca reads no live region of a WebKitGTK page, but it speaks an object with the ATK role
// "notification" at the moment that object becomes shown; a change of its text alone is silent.
// So each announcement sets the text of such an object first and then shows it afresh, and a
// while later hides it again. The object lies over the window fully transparent and takes no
// pointer input, so nothing changes on screen. The page's own live region is not written where
// this path exists (the bridge gives the page announce() only then), so no text is heard twice.
//
// Orca cuts off whatever it is saying for each new thing it presents. An announcement follows the
// person's own action, and the page's answer reaches the window a little before the web engine
// reports the control's new state ("pressed" for the switch), which would then cut the
// announcement off after a word. So an announcement is shown a moment later, once the control's
// own words have been said; announcements that come within that moment are said together.

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/shell/page_call.hpp"
#include "platform/linux/shell/shell_parts.hpp"

namespace nodvane::platform::gtk_shell {
namespace {

// How long an announcement waits: enough for a reader to present the control the person acted on
// (measured: about 0.1 s until Orca has it, and a third of a second to say "pressed").
constexpr guint kSettleMilliseconds = 500;
// How long an announcement stays shown: long enough for every reader to have seen it appear,
// after which the object is hidden so that the next one can appear again.
constexpr guint kShownMilliseconds = 4000;
// Announcements are short sentences of the page's own; anything longer is cut, on a character
// boundary.
constexpr glong kLongestAnnouncement = 300;

constexpr const char* kAnnouncerKey = "nodvane-announcer";

// Belongs to the wrapper: the view whose page speaks may be let go while the window is minimised
// and a new one made.
struct Announcer {
  WebKitWebView* view;  // null while the page is let go
  GtkWidget* label;
  std::string waiting;  // said once the moment has passed
  guint show_source = 0;
  guint hide_source = 0;
};

std::string announcement_text(JSCValue* message) {
  if (!jsc_value_is_string(message)) {
    return {};
  }
  gchar* text = jsc_value_to_string(message);
  std::string result;
  if (text != nullptr && g_utf8_validate(text, -1, nullptr)) {
    const gchar* end =
        g_utf8_offset_to_pointer(text, std::min(g_utf8_strlen(text, -1), kLongestAnnouncement));
    result.assign(text, static_cast<std::size_t>(end - text));
  }
  g_free(text);
  return result;
}

gboolean hide_announcement(gpointer data) {
  auto& announcer = *static_cast<Announcer*>(data);
  announcer.hide_source = 0;
  gtk_widget_hide(announcer.label);
  return G_SOURCE_REMOVE;
}

gboolean show_announcement(gpointer data) {
  auto& announcer = *static_cast<Announcer*>(data);
  announcer.show_source = 0;
  if (announcer.hide_source != 0) {
    g_source_remove(announcer.hide_source);
    announcer.hide_source = 0;
  }
  // Hidden first, so that the object becomes shown again even while the last one is still up.
  gtk_widget_hide(announcer.label);
  gtk_label_set_text(GTK_LABEL(announcer.label), announcer.waiting.c_str());
  announcer.waiting.clear();
  gtk_widget_show(announcer.label);
  announcer.hide_source = g_timeout_add(kShownMilliseconds, hide_announcement, &announcer);
  return G_SOURCE_REMOVE;
}

bool ends_sentence(const std::string& text) {
  return !text.empty() && std::string_view(".!?").find(text.back()) != std::string_view::npos;
}

void announce(Announcer& announcer, const std::string& text) {
  if (!announcer.waiting.empty()) {
    announcer.waiting += ends_sentence(announcer.waiting) ? " " : ". ";
  }
  announcer.waiting += text;
  // The moment runs from the first of the announcements said together, so a stream of them is
  // never held back for long.
  if (announcer.show_source == 0) {
    announcer.show_source = g_timeout_add(kSettleMilliseconds, show_announcement, &announcer);
  }
}

gboolean on_announcement(WebKitUserContentManager*, JSCValue* message,
                         WebKitScriptMessageReply* reply, gpointer data) {
  auto& announcer = *static_cast<Announcer*>(data);
  // Reachable from any page the view shows, like the commands' channel: only the app's own pages
  // may speak through the window.
  const gchar* page = announcer.view != nullptr ? webkit_web_view_get_uri(announcer.view) : nullptr;
  if (page != nullptr && is_app_uri(page)) {
    const std::string text = announcement_text(message);
    if (!text.empty()) {
      announce(announcer, text);
    }
  }
  JSCValue* nothing = jsc_value_new_null(jsc_value_get_context(message));
  webkit_script_message_reply_return_value(reply, nothing);
  g_object_unref(nothing);
  return TRUE;
}

// A view let go says nothing more; its content manager may outlive it a while.
void on_view_destroyed(GtkWidget* view, gpointer data) {
  auto* announcer = static_cast<Announcer*>(data);
  g_signal_handlers_disconnect_by_data(
      webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(view)), announcer);
  if (GTK_WIDGET(announcer->view) == view) {
    announcer->view = nullptr;
  }
}

}  // namespace

void register_announcement_channel(WebKitUserContentManager* manager) {
  webkit_user_content_manager_register_script_message_handler_with_reply(
      manager, kAnnouncementChannel, nullptr);
}

GtkWidget* speak_page_announcements(WebKitWebView* view, GtkWidget* content) {
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), content);

  GtkWidget* label = gtk_label_new("");
  gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
  gtk_widget_set_halign(label, GTK_ALIGN_START);
  gtk_widget_set_valign(label, GTK_ALIGN_END);
  gtk_widget_set_opacity(label, 0.0);
  gtk_widget_set_no_show_all(label, TRUE);
  atk_object_set_role(gtk_widget_get_accessible(label), ATK_ROLE_NOTIFICATION);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), label);
  gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), label, TRUE);

  // Lives as long as the wrapper, which holds the label, and the views in it.
  auto* announcer = new Announcer{nullptr, label, {}};
  g_object_set_data_full(G_OBJECT(overlay), kAnnouncerKey, announcer, [](gpointer data) {
    auto* gone = static_cast<Announcer*>(data);
    for (const guint source : {gone->show_source, gone->hide_source}) {
      if (source != 0) {
        g_source_remove(source);
      }
    }
    delete gone;
  });
  speak_announcements_of(overlay, view);
  return overlay;
}

void speak_announcements_of(GtkWidget* wrapper, WebKitWebView* view) {
  auto* announcer = static_cast<Announcer*>(g_object_get_data(G_OBJECT(wrapper), kAnnouncerKey));
  if (announcer == nullptr) {
    return;
  }
  announcer->view = view;
  const std::string signal =
      std::string("script-message-with-reply-received::") + kAnnouncementChannel;
  g_signal_connect(webkit_web_view_get_user_content_manager(view), signal.c_str(),
                   G_CALLBACK(on_announcement), announcer);
  g_signal_connect(view, "destroy", G_CALLBACK(on_view_destroyed), announcer);
}

}  // namespace nodvane::platform::gtk_shell
