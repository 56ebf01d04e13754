// The application shell on Linux: GTK 3 and WebKitGTK 4.1 (pkg-config gtk+-3.0 webkit2gtk-4.1),
// X11 or Wayland through GDK. One window with a menu bar above a web view that shows the page
// compiled into the program. It opens no network listener and stores no web data on disk (the web
// context is ephemeral). One instance runs per user session: the application id is claimed on the
// session bus, and a second start brings the running window forward and exits; without a session
// bus every start runs on its own.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/linux/glib_main_loop.hpp"
#include "platform/linux/shell/shell_parts.hpp"

namespace nodvane::platform {
namespace {

std::string display_failure_reason() {
  const char* name = gdk_get_display_arg_name();
  if (name == nullptr || *name == '\0') {
    name = std::getenv("DISPLAY");
  }
  if (name == nullptr || *name == '\0') {
    return "cannot open display: DISPLAY is not set";
  }
  return std::string("cannot open display: ") + name;
}

WebKitSettings* page_settings() {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // The page draws no 3D and plays no sound or video; what it does not use stays unreachable.
  webkit_settings_set_enable_webgl(settings, FALSE);
  webkit_settings_set_enable_webaudio(settings, FALSE);
  webkit_settings_set_enable_media(settings, FALSE);
  // Software rendering: compositing roughly doubles the web process's idle CPU and memory, and
  // a small static page gains nothing from it.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  return settings;
}

// A view of its own web context: the first at the start, and a new one each time the window comes
// back after its page was let go (page_release.cpp).
WebKitWebView* create_web_view(const ShellDefinition& definition,
                               const CommandHandler& handle_command, bool first) {
  WebKitWebContext* context = gtk_shell::new_lean_web_context();
  // WebKit has made its EGL display for this process with the first context, and GDK has probed
  // GL; the helpers spawned for the view need their drivers.
  if (first) {
    gtk_shell::let_helpers_load_gpu_drivers();
  }
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  gtk_shell::serve_embedded_page(context, definition);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  gtk_shell::install_bridge_script(content);

  WebKitSettings* settings = page_settings();
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                   "user-content-manager", content, "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(context);

  gtk_shell::connect_bridge(webkit_web_view_get_user_content_manager(view), view, &handle_command);
  gtk_shell::confine_to_app_origin(view);
  gtk_shell::limit_context_menu(view);
  gtk_shell::present_view_as_usable(view);
  if (first) {
    gtk_shell::fall_back_if_first_page_fails(view);
  }
  return view;
}

struct RunningShell {
  const ShellDefinition* definition;
  const CommandHandler* handle_command;
  SetupRoutine setup;
  bool started = false;
  GtkWidget* window = nullptr;  // cleared when the window is destroyed
  gtk_shell::CurrentView page{};
  GtkWidget* content = nullptr;  // the window's child, which speaks the page's announcements
  int status = 0;
};

// A view made when the window comes back, after its page was let go: all the first one had.
WebKitWebView* create_later_web_view(RunningShell* shell) {
  WebKitWebView* view = create_web_view(*shell->definition, *shell->handle_command, false);
  gtk_shell::speak_announcements_of(shell->content, view);
  return view;
}

GtkWidget* create_window(RunningShell* shell, WebKitWebView* view) {
  const ShellDefinition& definition = *shell->definition;
  const WindowDefinition& spec = definition.window;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), spec.title.c_str());
  gtk_window_set_resizable(GTK_WINDOW(window), spec.resizable);
  gtk_window_set_deletable(GTK_WINDOW(window), spec.closable);
  if (spec.centred) {
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  }

  shell->page.view = view;
  GtkWidget* menu_bar = gtk_shell::create_menu_bar(GTK_WINDOW(window), &shell->page, definition);
  gtk_shell::give_keys_to_page_first(GTK_WINDOW(window), menu_bar);
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(column), menu_bar, FALSE, FALSE, 0);
  GtkWidget* page_area = gtk_shell::release_page_while_minimised(
      GTK_WINDOW(window), gtk_shell::keep_page_alive(view, definition), &shell->page,
      [shell] { return create_later_web_view(shell); });
  gtk_box_pack_start(GTK_BOX(column), page_area, TRUE, TRUE, 0);
  GtkWidget* content = gtk_shell::speak_page_announcements(view, column);
  shell->content = content;
  gtk_container_add(GTK_CONTAINER(window), content);

  // The sizes are the page's: the menu bar comes on top of them.
  gtk_widget_show_all(content);
  int menu_height = 0;
  gtk_widget_get_preferred_height(menu_bar, nullptr, &menu_height);
  gtk_window_set_default_size(GTK_WINDOW(window), spec.inner_width,
                              spec.inner_height + menu_height);
  GdkGeometry limits{};
  limits.min_width = spec.min_inner_width;
  limits.min_height = spec.min_inner_height + menu_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &limits, GDK_HINT_MIN_SIZE);

  return window;
}

// The first activation builds the window and runs setup. Every later one comes from another start
// of the program in the same session, which GApplication has turned into a message to this
// process: the window comes forward and nothing else happens.
void on_activate(GApplication* application, RunningShell* shell) {
  if (shell->started) {
    if (shell->window != nullptr) {
      gtk_window_present(GTK_WINDOW(shell->window));
    }
    return;
  }
  shell->started = true;

  const ShellDefinition& definition = *shell->definition;
  WebKitWebView* view = create_web_view(definition, *shell->handle_command, true);
  GtkWidget* window = create_window(shell, view);
  shell->window = window;
  gtk_shell::offer_as_portal_parent(GTK_WINDOW(window));
  g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&shell->window));
  // The application runs while its window exists: closing it ends the program.
  gtk_application_add_window(GTK_APPLICATION(application), GTK_WINDOW(window));
  const std::string entry = std::string(kAppOrigin) + definition.window.entry_path;
  webkit_web_view_load_uri(view, entry.c_str());
  if (definition.window.shown_and_focused) {
    gtk_widget_grab_focus(GTK_WIDGET(view));
    gtk_shell::present_when_page_loaded(GTK_WINDOW(window), view);
  }

  // Setup runs before the loop turns again, so no page call can be delivered before it has
  // finished.
  if (shell->setup) {
    if (Status status = shell->setup(); !status) {
      std::fprintf(stderr, "failed to spawn thread: %s\n", status.error().message.c_str());
      shell->status = 1;
      g_application_quit(application);
    }
  }
}

}  // namespace

void quit_shell() {
  if (GApplication* application = g_application_get_default()) {
    g_application_quit(application);
  }
}

int run_shell(const ShellDefinition& definition, CommandHandler handle_command,
              SetupRoutine setup) {
  g_set_prgname(definition.program_name.c_str());
  g_set_application_name(definition.product_name.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "error while running %s: %s\n", definition.program_name.c_str(),
                 display_failure_reason().c_str());
    return 1;
  }

  // Work that other threads hand to the main thread (portal calls for the presence thread) runs
  // in GTK's loop like any other event.
  serve_posted_tasks();
  gtk_shell::use_application_icon(definition.application_id);
  RunningShell shell{&definition, &handle_command, std::move(setup)};
  GtkApplication* application =
      gtk_application_new(definition.application_id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(application, "activate", G_CALLBACK(on_activate), &shell);
  // GApplication is given no arguments: the program reads its own options before the shell
  // starts. In a second start it only asks the running instance to activate, then returns 0.
  const int loop_status = g_application_run(G_APPLICATION(application), 0, nullptr);

  // Quit leaves the window standing; take it down so that WebKit ends its helper processes.
  if (shell.window != nullptr) {
    gtk_widget_destroy(shell.window);
  }
  g_object_unref(application);
  return shell.status != 0 ? shell.status : loop_status;
}

}  // namespace nodvane::platform
