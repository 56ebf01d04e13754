#pragma once

// The pieces of the GTK 3 + WebKitGTK 4.1 shell, each in a file of its own; run_shell
// (gtk_shell.cpp) puts them together.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "core/ports/shell_host.hpp"

namespace nodvane::platform::gtk_shell {

// The view that shows the page now. While the window is minimised the page may be let go and a
// new view made when it comes back (page_release.cpp), so the pieces that act on the page ask for
// the view here rather than keep the first one.
struct CurrentView {
  WebKitWebView* view = nullptr;  // null while the page is let go
};

// Run first in the program, before any thread and before GTK's or WebKit's first call: they
// change the process's environment, which the web process inherits.
//   Keeps GDK's GL probe and WebKit's EGL display from loading the GPU drivers into this process
//   (see gpu_drivers.cpp).
void keep_gpu_drivers_out_of_this_process();
//   JavaScriptCore without its JIT, here and in the web process (see lean_web_processes.cpp).
void run_javascript_without_jit();
// Undoes keep_gpu_drivers_out_of_this_process once the web context exists, before any helper
// process is spawned: the web process needs its EGL driver.
void let_helpers_load_gpu_drivers();
// Starts the program again, once, with the drivers in reach, should the first page of `view`
// fail to load while they are kept out. Views made later need no such watch: the drivers are in
// reach of their web processes from the start.
void fall_back_if_first_page_fails(WebKitWebView* view);

// An ephemeral web context whose web and network processes free their caches past a small
// memory limit (see lean_web_processes.cpp).
WebKitWebContext* new_lean_web_context();

// Serves `definition.assets` from nodvane://localhost/ with the content security policy on every
// response. `definition` must outlive the context.
void serve_embedded_page(WebKitWebContext* context, const ShellDefinition& definition);

// Defines window.nodvane.invoke for the app's pages and routes its calls to `handle_command`.
// Must run before the web view is created from `manager`.
void install_bridge_script(WebKitUserContentManager* manager);
// Answers the page's calls; `handle_command` must outlive the view.
void connect_bridge(WebKitUserContentManager* manager, WebKitWebView* view,
                    const CommandHandler* handle_command);

// The page's announcements: the channel through which the bridge offers window.nodvane.announce,
// registered with the bridge before the view is made, and the window's content wrapped with the
// accessible object that speaks them (see page_announcer.cpp). Returns the wrapper to place in
// the window in place of `content`.
inline constexpr const char* kAnnouncementChannel = "nodvaneAnnounce";
void register_announcement_channel(WebKitUserContentManager* manager);
GtkWidget* speak_page_announcements(WebKitWebView* view, GtkWidget* content);
// Speaks the announcements of `view`, a view made later, through the wrapper made above.
void speak_announcements_of(GtkWidget* wrapper, WebKitWebView* view);

// Lets the view's accessible object report the states of the usable widget it is, which
// WebKit's own leaves out (see view_accessible.cpp).
void present_view_as_usable(WebKitWebView* view);

// Refuses every navigation away from the app's origin, every new window and every download.
void confine_to_app_origin(WebKitWebView* view);

// Keeps only the editing entries of the page's context menu (no Reload, Back, links).
void limit_context_menu(WebKitWebView* view);

// Makes `icon_name` (the application identifier) the icon of every window. Needs GTK to be
// initialised.
void use_application_icon(const std::string& icon_name);
// The same icon at the About box's size (a new reference, or null when there is none).
GdkPixbuf* application_logo();

// Presents `window` once `view` has finished loading its page (or after a few seconds at most),
// so that it never shows an empty ground.
void present_when_page_loaded(GtkWindow* window, WebKitWebView* view);

// Puts `view` in the area of the window that shows the page and keeps it alive there (see
// page_keeper.cpp): reloaded when its web process ends abnormally or hangs, replaced by a label
// with the failure text after the third such end within a minute. Returns that area.
GtkWidget* keep_page_alive(WebKitWebView* view, const ShellDefinition& definition);
// Destroys the view of that area, which then shows nothing, as the program's own teardown does:
// no recovery, and the count of ends within a minute stays as it was.
void let_page_go(GtkWidget* area);
// Puts `view`, a new one, in that area in place of the one let go, loads the page in it and keeps
// it alive by the same count.
void keep_new_page_alive(GtkWidget* area, WebKitWebView* view);
// Loads the page afresh, in place of the failure label if it shows, and forgets earlier ends.
void reload_page(WebKitWebView* view);
// False while the page's web process is down or marked unresponsive: keys sent to it then would
// be lost, so the window's own shortcuts must come first.
bool page_takes_keys(WebKitWebView* view);

// The standard menus as a menu bar for `window`: Nodvane, File, Edit, View (with Reload), Window,
// Help.
GtkWidget* create_menu_bar(GtkWindow* window, const CurrentView* current,
                           const ShellDefinition& definition);

// Gives every key press to the focused web view first; the window's shortcuts, mnemonics and the
// menu-bar key (F10) act only on keys the page leaves alone. While the page cannot take keys
// (page_takes_keys), GTK's own order holds: shortcuts first. Must be called before `menu_bar` is
// placed in `window`: GTK's own menu-bar key handler has to come after this one.
void give_keys_to_page_first(GtkWindow* window, GtkWidget* menu_bar);

// Lets the page go while nobody can see it (see page_release.cpp): on X11, once `window` has been
// minimised for a minute and the page says it holds nothing of its own, a picture of the page
// takes its place and the view of `current` in `page_area` (made by keep_page_alive) is destroyed
// with its web context, which ends WebKit's web and network processes. When the window comes
// back, `make_view` makes a view to load the page in, which takes the picture's place once it has
// drawn the page. Returns the widget to place in the window in place of `page_area`.
using ViewMaker = std::function<WebKitWebView*()>;
GtkWidget* release_page_while_minimised(GtkWindow* window, GtkWidget* page_area,
                                        CurrentView* current, ViewMaker make_view);

// Makes `window` the parent of the desktop's permission dialog, and lets the automatic ask for
// that permission wait until the window has first been shown.
void offer_as_portal_parent(GtkWindow* window);

}  // namespace nodvane::platform::gtk_shell
