// Keeps the window's page alive. The page runs in WebKit's web process, which can end under the
// running program (a crash in the engine or its graphics stack, the memory limit, WebKit's
// libraries updated underneath it); WebKitGTK then leaves the view frozen on its last frame with
// no process behind it. Here every abnormal end is put to the core's recovery rule: the page is
// loaded again, or, after the third end within a minute, a plain GTK label with the failure text
// takes the page's place until View › Reload. A page that stops answering is ended too: WebKit
// marks it unresponsive (it notices only when the page is sent input), and after 30 s of that
// its process is terminated and the same rule applies. Needs WebKitGTK 2.34 or later.
//
// The presses do not depend on any of this: the presence loop runs in this process. The reloaded
// page asks the core for the settings as it starts, so it shows every saved change.

#include <string>
#include <utility>

#include "core/ports/platform.hpp"
#include "core/shell/page_recovery.hpp"
#include "platform/linux/shell/shell_parts.hpp"

namespace nodvane::platform::gtk_shell {
namespace {

// Long enough that a page busy with real work for a while (a slow machine, a long layout) is
// never taken for a hung one.
constexpr guint kHungSeconds = 30;

constexpr const char* kKeeperKey = "nodvane-page-keeper";
constexpr const char* kPageChild = "page";
constexpr const char* kFailureChild = "failure";
// Nothing: what the area shows while the page is let go (beneath a picture of it,
// page_release.cpp).
constexpr const char* kLetGoChild = "let-go";

// Belongs to the page area, not to a view: the view may be let go while the window is minimised
// and a new one made, and the count of ends goes on across them.
struct PageKeeper {
  PageKeeper(GtkStack* page_area, std::string entry)
      : area(page_area), entry_uri(std::move(entry)) {}
  PageKeeper(const PageKeeper&) = delete;
  PageKeeper& operator=(const PageKeeper&) = delete;

  WebKitWebView* view = nullptr;  // null while the page is let go
  GtkStack* area;                 // shows the view, or the failure label in its place
  std::string entry_uri;
  PageRecovery rule;
  // From an abnormal end until the next page has been committed by a new web process.
  bool process_down = false;
  // Set just before this host ends a hung page, so that its end is told from the program's own
  // teardown, which WebKit may also report as terminated by the API.
  bool ending_hung_page = false;
  guint hung_timer = 0;

  ~PageKeeper() { stop_hung_timer(); }

  void stop_hung_timer() {
    if (hung_timer != 0) {
      g_source_remove(hung_timer);
      hung_timer = 0;
    }
  }
};

PageKeeper* keeper_of(gpointer view_or_area) {
  return static_cast<PageKeeper*>(g_object_get_data(G_OBJECT(view_or_area), kKeeperKey));
}

void show_page(PageKeeper* keeper) {
  gtk_stack_set_visible_child_name(keeper->area, kPageChild);
  webkit_web_view_load_uri(keeper->view, keeper->entry_uri.c_str());
  gtk_widget_grab_focus(GTK_WIDGET(keeper->view));
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               PageKeeper* keeper) {
  keeper->stop_hung_timer();
  const bool ended_here = keeper->ending_hung_page;
  keeper->ending_hung_page = false;
  // The program's own teardown is not a failure of the page.
  if (gtk_widget_in_destruction(GTK_WIDGET(view))) {
    return;
  }
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API && !ended_here) {
    return;
  }
  keeper->process_down = true;
  if (keeper->rule.page_stopped(monotonic_now()) == PageRecoveryStep::reload) {
    show_page(keeper);
  } else {
    gtk_stack_set_visible_child_name(keeper->area, kFailureChild);
  }
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, PageKeeper* keeper) {
  if (event == WEBKIT_LOAD_COMMITTED) {
    keeper->process_down = false;
  }
}

gboolean on_hung_too_long(gpointer data) {
  auto* keeper = static_cast<PageKeeper*>(data);
  keeper->hung_timer = 0;
  if (keeper->view != nullptr && !webkit_web_view_get_is_web_process_responsive(keeper->view)) {
    keeper->ending_hung_page = true;
    webkit_web_view_terminate_web_process(keeper->view);
  }
  return G_SOURCE_REMOVE;
}

void on_responsiveness_changed(WebKitWebView* view, GParamSpec*, PageKeeper* keeper) {
  if (webkit_web_view_get_is_web_process_responsive(view)) {
    keeper->stop_hung_timer();
  } else if (keeper->hung_timer == 0) {
    keeper->hung_timer = g_timeout_add_seconds(kHungSeconds, on_hung_too_long, keeper);
  }
}

// The view goes before its keeper is freed, and may be let go earlier; a hang noticed just before
// must not act on it then.
void on_view_destroyed(GtkWidget* view, PageKeeper* keeper) {
  if (GTK_WIDGET(keeper->view) == view) {
    keeper->stop_hung_timer();
    keeper->view = nullptr;
  }
}

void keep(PageKeeper* keeper, WebKitWebView* view) {
  keeper->view = view;
  keeper->process_down = false;
  gtk_stack_add_named(keeper->area, GTK_WIDGET(view), kPageChild);
  // Read by reload_page and page_takes_keys; the keeper outlives the view.
  g_object_set_data(G_OBJECT(view), kKeeperKey, keeper);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), keeper);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), keeper);
  g_signal_connect(view, "notify::is-web-process-responsive", G_CALLBACK(on_responsiveness_changed),
                   keeper);
  g_signal_connect(view, "destroy", G_CALLBACK(on_view_destroyed), keeper);
}

GtkWidget* failure_label(const std::string& text) {
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
  gtk_widget_set_margin_start(label, 24);
  gtk_widget_set_margin_end(label, 24);
  return label;
}

}  // namespace

GtkWidget* keep_page_alive(WebKitWebView* view, const ShellDefinition& definition) {
  GtkWidget* area = gtk_stack_new();
  auto* keeper =
      new PageKeeper(GTK_STACK(area), std::string(kAppOrigin) + definition.window.entry_path);
  // Freed with the area, after its children (the view among them) have been destroyed, which
  // disconnects the view's handlers.
  g_object_set_data_full(G_OBJECT(area), kKeeperKey, keeper,
                         [](gpointer owned) { delete static_cast<PageKeeper*>(owned); });
  keep(keeper, view);
  gtk_stack_add_named(GTK_STACK(area), failure_label(page_stopped_text(definition.program_name)),
                      kFailureChild);
  gtk_stack_add_named(GTK_STACK(area), gtk_box_new(GTK_ORIENTATION_VERTICAL, 0), kLetGoChild);
  return area;
}

void let_page_go(GtkWidget* area) {
  PageKeeper* keeper = keeper_of(area);
  if (keeper == nullptr || keeper->view == nullptr) {
    return;
  }
  gtk_stack_set_visible_child_name(keeper->area, kLetGoChild);
  // Its end is reported, if at all, while it is in destruction, which is not a failure of the page.
  gtk_widget_destroy(GTK_WIDGET(keeper->view));
}

void keep_new_page_alive(GtkWidget* area, WebKitWebView* view) {
  PageKeeper* keeper = keeper_of(area);
  if (keeper == nullptr) {
    return;
  }
  let_page_go(area);
  keep(keeper, view);
  gtk_widget_show(GTK_WIDGET(view));
  show_page(keeper);
}

void reload_page(WebKitWebView* view) {
  PageKeeper* keeper = keeper_of(view);
  if (keeper == nullptr) {
    webkit_web_view_reload(view);
    return;
  }
  keeper->rule.reset();
  show_page(keeper);
}

bool page_takes_keys(WebKitWebView* view) {
  const PageKeeper* keeper = keeper_of(view);
  return (keeper == nullptr || !keeper->process_down) &&
         webkit_web_view_get_is_web_process_responsive(view);
}

}  // namespace nodvane::platform::gtk_shell
