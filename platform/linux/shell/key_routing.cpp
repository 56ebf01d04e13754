#include "platform/linux/shell/shell_parts.hpp"

namespace nodvane::platform::gtk_shell {
namespace {

// True when `event` is the key that opens the menu bar from the keyboard (F10 unless the user's
// GTK settings say otherwise).
bool is_menu_bar_key(GtkWidget* window, const GdkEventKey* event) {
  gchar* accelerator = nullptr;
  g_object_get(gtk_widget_get_settings(window), "gtk-menu-bar-accel", &accelerator, nullptr);
  guint key = 0;
  GdkModifierType modifiers{};
  if (accelerator != nullptr && *accelerator != '\0') {
    gtk_accelerator_parse(accelerator, &key, &modifiers);
  }
  g_free(accelerator);
  const guint relevant = gtk_accelerator_get_default_mod_mask();
  return key != 0 && event->keyval == key &&
         (event->state & relevant) == (static_cast<guint>(modifiers) & relevant);
}

// GtkWindow normally runs its accelerators and mnemonics first and gives the focused widget the
// key only when none of them wants it, so Ctrl+W, Alt+F or F10 never reached the page. Here the
// order is turned round. The web view answers a key at once with "handled" and asks its page in
// the background; a key the page did not take (no preventDefault, no default action) comes back
// through the main loop as a fresh event, for which the view then returns FALSE. Only that second
// round reaches the menus, so a page that records keys sees every combination and nothing else
// happens.
gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer menu_bar) {
  GtkWindow* window = GTK_WINDOW(widget);
  // A page whose process is gone or hung would swallow every key, Ctrl+Q and Ctrl+W among them,
  // and never hand one back. GtkWindow's own handling then runs as usual: shortcuts first.
  GtkWidget* focus = gtk_window_get_focus(window);
  if (focus != nullptr && WEBKIT_IS_WEB_VIEW(focus) && !page_takes_keys(WEBKIT_WEB_VIEW(focus))) {
    return FALSE;
  }
  if (gtk_window_propagate_key_event(window, event)) {
    return TRUE;
  }
  if (gtk_window_activate_key(window, event)) {
    return TRUE;
  }
  // GTK's menu bar opens on its key through a handler of its own on this signal, connected after
  // this one; let the event go on to it. Only while the bar is on screen: otherwise nothing would
  // take the key and GtkWindow's default handler would hand it to the page a second time.
  if (is_menu_bar_key(widget, event) && gtk_widget_get_mapped(GTK_WIDGET(menu_bar))) {
    return FALSE;
  }
  // The rest of GtkWindow's default handling (its key bindings), without giving the page the key
  // again, which would send an unhandled key back and forth for ever.
  gtk_bindings_activate_event(G_OBJECT(window), event);
  return TRUE;
}

}  // namespace

void give_keys_to_page_first(GtkWindow* window, GtkWidget* menu_bar) {
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key_press), menu_bar);
}

}  // namespace nodvane::platform::gtk_shell
