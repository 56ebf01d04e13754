// Lets the page go while nobody can see it. Nodvane runs all day, mostly minimised, and its page
// costs far more memory than the rest of it: WebKit's web and network processes, with the web
// engine and the drivers each loads. So once the window has been minimised (iconified, or
// withdrawn) for a minute, a picture of the page takes the view's place in the window and the
// view is destroyed with its web context, which ends both processes. The presses do not depend on
// the page: the presence loop runs in this process.
//
// The page rebuilds itself from the core at every start, so a new one shows everything the old
// one did except what it held only in itself: a key being recorded, a handle being dragged, a
// time typed and not yet taken. So the page is asked first (pageIsIdle, in its own script) and
// kept while it says no; it is asked again a little later.
//
// When the window comes back the picture is there already, so it never shows an empty page area;
// a new view with its own web context loads the page beneath the picture and takes its place once
// the page says it has drawn its settings (pageShown). The view is mapped beneath the picture so
// that WebKit draws it as a visible page.
//
// Only on X11: GTK 3 on Wayland is never told that its window is minimised or covered (its window
// states have nothing for xdg-shell's "suspended", which GTK 4.12 and later read), so there the
// page stays.

#include <utility>

#include "platform/linux/shell/shell_parts.hpp"
// After the program's own headers: Xlib's macros (Status, None) would clash with their names.
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace nodvane::platform::gtk_shell {
namespace {

// Long enough that a window minimised for a moment (to look at something behind it) comes back
// as it went, and short against the hours it stays minimised.
constexpr guint kMinimisedSeconds = 60;
// How soon a page that was busy is asked again.
constexpr guint kAskAgainSeconds = 10;
// The picture gives way to whatever the window holds by then should the new page never say it
// has drawn (its web process failed; page recovery then has the area).
constexpr guint kLongestPictureSeconds = 10;

constexpr const char* kReleaseKey = "nodvane-page-release";
// What a screen reader says of the picture, in the moment it stands in for the page.
constexpr const char* kPictureName = "Page loading";
constexpr const char* kIdleQuestion = "typeof pageIsIdle === \"function\" && pageIsIdle() === true";
constexpr const char* kShownQuestion =
    "return typeof pageShown === \"function\" && (await pageShown()) === true;";

struct PageRelease {
  PageRelease(GtkWidget* page_area, GtkWidget* layers, CurrentView* current_view, ViewMaker maker)
      : area(page_area),
        overlay(layers),
        current(current_view),
        make_view(std::move(maker)),
        cancellable(g_cancellable_new()) {}
  PageRelease(const PageRelease&) = delete;
  PageRelease& operator=(const PageRelease&) = delete;

  ~PageRelease() {
    // Answers still on their way are dropped unread.
    g_cancellable_cancel(cancellable);
    g_object_unref(cancellable);
    for (const guint source : {release_timer, restore_source, picture_timer}) {
      if (source != 0) {
        g_source_remove(source);
      }
    }
  }

  GtkWidget* area;     // the page area of page_keeper.cpp
  GtkWidget* overlay;  // holds the area, and the picture over it
  CurrentView* current;
  ViewMaker make_view;
  GCancellable* cancellable;
  GtkWidget* picture = nullptr;
  bool minimised = false;
  guint release_timer = 0;
  guint restore_source = 0;
  gulong drawn_handler = 0;  // waits for the window's first drawing after it came back
  guint picture_timer = 0;
};

void stop(guint& source) {
  if (source != 0) {
    g_source_remove(source);
    source = 0;
  }
}

gboolean on_minimised_long_enough(gpointer data);

void ask_again_later(PageRelease* release, guint seconds) {
  stop(release->release_timer);
  release->release_timer = g_timeout_add_seconds(seconds, on_minimised_long_enough, release);
}

bool answered_true(JSCValue* answer) {
  return answer != nullptr && jsc_value_is_boolean(answer) && jsc_value_to_boolean(answer);
}

void remove_picture(PageRelease* release) {
  stop(release->picture_timer);
  if (release->picture != nullptr) {
    gtk_widget_destroy(release->picture);
    release->picture = nullptr;
  }
}

// A click on the picture does nothing: the page it shows is not there yet. The pointer says so,
// as it does over any window that is still loading, rather than letting the click look lost.
void show_busy_pointer(GtkWidget* box, gpointer) {
  GdkWindow* window = gtk_widget_get_window(box);
  if (GdkCursor* busy = gdk_cursor_new_from_name(gdk_window_get_display(window), "progress")) {
    gdk_window_set_cursor(window, busy);
    g_object_unref(busy);
  }
}

void show_picture(PageRelease* release, cairo_surface_t* surface) {
  remove_picture(release);
  // At the page's own size and place: the surface carries the screen's scale.
  GtkWidget* image = gtk_image_new_from_surface(surface);
  atk_object_set_name(gtk_widget_get_accessible(image), kPictureName);
  // In a box with a window of its own, which the pointer's shape needs.
  release->picture = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(release->picture), image);
  gtk_widget_set_halign(release->picture, GTK_ALIGN_START);
  gtk_widget_set_valign(release->picture, GTK_ALIGN_START);
  g_signal_connect_after(release->picture, "realize", G_CALLBACK(show_busy_pointer), nullptr);
  gtk_overlay_add_overlay(GTK_OVERLAY(release->overlay), release->picture);
  gtk_widget_show_all(release->picture);
}

void on_snapshot(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  cairo_surface_t* surface =
      webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (surface == nullptr) {
    // Cancelled with the window, or no picture to be had: without one the page stays, and is
    // tried again the next time the window is minimised.
    g_clear_error(&error);
    return;
  }
  auto* release = static_cast<PageRelease*>(data);
  if (release->minimised && release->current->view == WEBKIT_WEB_VIEW(source)) {
    show_picture(release, surface);
    release->current->view = nullptr;
    let_page_go(release->area);
  }
  cairo_surface_destroy(surface);
}

void on_idle_answer(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  JSCValue* answer =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  const bool idle = answered_true(answer);
  g_clear_error(&error);
  g_clear_object(&answer);
  if (cancelled) {
    return;
  }
  auto* release = static_cast<PageRelease*>(data);
  if (!release->minimised || release->current->view != WEBKIT_WEB_VIEW(source)) {
    return;
  }
  if (!idle) {
    ask_again_later(release, kAskAgainSeconds);
    return;
  }
  webkit_web_view_get_snapshot(release->current->view, WEBKIT_SNAPSHOT_REGION_VISIBLE,
                               WEBKIT_SNAPSHOT_OPTIONS_NONE, release->cancellable, on_snapshot,
                               release);
}

gboolean on_minimised_long_enough(gpointer data) {
  auto* release = static_cast<PageRelease*>(data);
  release->release_timer = 0;
  if (release->minimised && release->current->view != nullptr) {
    webkit_web_view_evaluate_javascript(release->current->view, kIdleQuestion, -1, nullptr, nullptr,
                                        release->cancellable, on_idle_answer, release);
  }
  return G_SOURCE_REMOVE;
}

gboolean on_picture_kept_too_long(gpointer data) {
  auto* release = static_cast<PageRelease*>(data);
  release->picture_timer = 0;
  remove_picture(release);
  return G_SOURCE_REMOVE;
}

void on_shown_answer(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  JSCValue* answer = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                           result, &error);
  const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  const bool shown = answered_true(answer);
  g_clear_error(&error);
  g_clear_object(&answer);
  if (cancelled || !shown) {
    return;  // the picture gives way at the latest after kLongestPictureSeconds
  }
  auto* release = static_cast<PageRelease*>(data);
  if (release->current->view == WEBKIT_WEB_VIEW(source)) {
    remove_picture(release);
  }
}

void on_new_page_load(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) {
    return;
  }
  auto* release = static_cast<PageRelease*>(data);
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_new_page_load), data);
  webkit_web_view_call_async_javascript_function(view, kShownQuestion, -1, nullptr, nullptr,
                                                 nullptr, release->cancellable, on_shown_answer,
                                                 release);
}

// Runs once the window has come back and drawn the picture.
gboolean make_new_page(gpointer data) {
  auto* release = static_cast<PageRelease*>(data);
  release->restore_source = 0;
  if (release->current->view != nullptr) {
    return G_SOURCE_REMOVE;
  }
  WebKitWebView* view = release->make_view();
  release->current->view = view;
  g_signal_connect(view, "load-changed", G_CALLBACK(on_new_page_load), release);
  keep_new_page_alive(release->area, view);
  stop(release->picture_timer);
  release->picture_timer =
      g_timeout_add_seconds(kLongestPictureSeconds, on_picture_kept_too_long, release);
  return G_SOURCE_REMOVE;
}

void stop_waiting_for_drawing(PageRelease* release) {
  if (release->drawn_handler != 0) {
    g_signal_handler_disconnect(release->overlay, release->drawn_handler);
    release->drawn_handler = 0;
  }
}

gboolean on_drawn(GtkWidget*, cairo_t*, gpointer data) {
  auto* release = static_cast<PageRelease*>(data);
  stop_waiting_for_drawing(release);
  if (release->restore_source == 0) {
    release->restore_source = g_idle_add(make_new_page, release);
  }
  return FALSE;
}

void follow_minimised(PageRelease* release, bool minimised) {
  if (minimised == release->minimised) {
    return;
  }
  release->minimised = minimised;
  stop(release->release_timer);
  stop_waiting_for_drawing(release);
  if (minimised) {
    ask_again_later(release, kMinimisedSeconds);
  } else if (release->current->view == nullptr && release->restore_source == 0) {
    // Once GTK has drawn the window with the picture: making a view and its context keeps the
    // main thread busy for a while, and the window must not stand undrawn meanwhile.
    release->drawn_handler =
        g_signal_connect_after(release->overlay, "draw", G_CALLBACK(on_drawn), release);
  }
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer overlay) {
  constexpr auto kUnseen =
      static_cast<GdkWindowState>(GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN);
  // Gone once the overlay is, as the window is taken down.
  if (auto* release =
          static_cast<PageRelease*>(g_object_get_data(G_OBJECT(overlay), kReleaseKey))) {
    follow_minimised(release, (event->new_window_state & kUnseen) != 0);
  }
  return FALSE;
}

bool on_x11(GtkWindow* window) {
#ifdef GDK_WINDOWING_X11
  return GDK_IS_X11_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window)));
#else
  (void)window;
  return false;
#endif
}

}  // namespace

GtkWidget* release_page_while_minimised(GtkWindow* window, GtkWidget* page_area,
                                        CurrentView* current, ViewMaker make_view) {
  if (!on_x11(window)) {
    return page_area;
  }
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), page_area);
  auto* release = new PageRelease(page_area, overlay, current, std::move(make_view));
  // Freed with the overlay, after the views in it.
  g_object_set_data_full(G_OBJECT(overlay), kReleaseKey, release,
                         [](gpointer owned) { delete static_cast<PageRelease*>(owned); });
  g_signal_connect_object(window, "window-state-event", G_CALLBACK(on_window_state), overlay,
                          static_cast<GConnectFlags>(0));
  // A window not yet shown is withdrawn; the first showing (within seconds of the start, unless
  // the program starts hidden) tells otherwise.
  follow_minimised(release, !gtk_widget_get_visible(GTK_WIDGET(window)));
  return overlay;
}

}  // namespace nodvane::platform::gtk_shell
