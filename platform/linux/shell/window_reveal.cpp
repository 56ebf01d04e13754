// Shows the main window once its page has loaded rather than as soon as it exists: a window
// mapped early shows an empty ground until the web process has started and painted, and while
// it is mapped the program spends its start drawing that emptiness. Hidden, the view still
// loads, lays out and runs the page's script; it paints as soon as the window is mapped.

#include "platform/linux/shell/shell_parts.hpp"

namespace nodvane::platform::gtk_shell {
namespace {

// However the page fares, the window must come up: a load that has not finished by then (a very
// busy machine) shows the window as it stands.
constexpr guint kLongestWaitSeconds = 5;

struct Reveal {
  GtkWindow* window = nullptr;
  bool shown = false;
};

void reveal(Reveal* state) {
  if (!state->shown && state->window != nullptr) {
    state->shown = true;
    gtk_window_present(state->window);
  }
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_FINISHED) {  // also after a failed load
    reveal(static_cast<Reveal*>(data));
  }
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  reveal(static_cast<Reveal*>(data));
}

gboolean on_timeout(gpointer data) {
  reveal(static_cast<Reveal*>(data));
  return G_SOURCE_REMOVE;
}

void on_window_destroyed(GtkWidget*, gpointer data) {
  static_cast<Reveal*>(data)->window = nullptr;
}

}  // namespace

void present_when_page_loaded(GtkWindow* window, WebKitWebView* view) {
  // Lives as long as the program: the window is created once and never re-created.
  auto* state = new Reveal{window};
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), state);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), state);
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroyed), state);
  g_timeout_add_seconds(kLongestWaitSeconds, on_timeout, state);
}

}  // namespace nodvane::platform::gtk_shell
