// The program's window as the parent of the desktop's permission dialog: its X11 window id, or on
// Wayland a handle exported through the xdg-foreign protocol (GTK 3 speaks zxdg_exporter_v1,
// which mutter offers; KWin 5.27 offers only v2, and there the dialog gets no parent). Needs
// wayland-client beside GTK.

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "platform/linux/portal_parent.hpp"
#include "platform/linux/shell/shell_parts.hpp"

// After our own headers: Xlib, which gdkx.h brings in, defines Status as a macro.
#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#include <wayland-client.h>
#endif

namespace nodvane::platform::gtk_shell {
namespace {

GtkWidget* parent = nullptr;  // cleared when the window is destroyed
GdkWindow* exported = nullptr;

using Ready = std::function<void(std::string)>;

#ifdef GDK_WINDOWING_WAYLAND
void on_exported(GdkWindow*, const char* handle, gpointer data) {
  (*static_cast<Ready*>(data))(std::string("wayland:") + handle);
}

void forget_ready(gpointer data) {
  delete static_cast<Ready*>(data);
}

void on_global(void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
  if (std::string_view(interface) == "zxdg_exporter_v1") {
    *static_cast<bool*>(data) = true;
  }
}

void on_global_remove(void*, wl_registry*, uint32_t) {}

// GTK 3 exports through zxdg_exporter_v1 only, and prints a warning on the terminal when the
// compositor lacks it (KWin 5.27 offers v2 alone). So the compositor's globals are read first, on
// a queue of our own so that GTK's events are left alone, once per display.
bool compositor_exports_v1(GdkDisplay* display) {
  static GdkDisplay* asked = nullptr;
  static bool offered = false;
  if (display == asked) {
    return offered;
  }
  asked = display;
  offered = false;
  wl_display* wayland = gdk_wayland_display_get_wl_display(display);
  wl_event_queue* queue = wl_display_create_queue(wayland);
  auto* wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(wayland));
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped), queue);
  wl_registry* registry = wl_display_get_registry(wrapped);
  static const wl_registry_listener listener{on_global, on_global_remove};
  wl_registry_add_listener(registry, &listener, &offered);
  wl_display_roundtrip_queue(wayland, queue);
  wl_registry_destroy(registry);
  wl_proxy_wrapper_destroy(wrapped);
  wl_event_queue_destroy(queue);
  return offered;
}
#endif

void export_handle(Ready ready) {
  GdkWindow* window = parent != nullptr ? gtk_widget_get_window(parent) : nullptr;
  if (window == nullptr) {
    ready("");
    return;
  }
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_WINDOW(window)) {
    char handle[32];
    std::snprintf(handle, sizeof handle, "x11:%lx",
                  static_cast<unsigned long>(GDK_WINDOW_XID(window)));
    ready(handle);
    return;
  }
#endif
#ifdef GDK_WINDOWING_WAYLAND
  if (GDK_IS_WAYLAND_WINDOW(window) && compositor_exports_v1(gdk_window_get_display(window))) {
    auto* pending = new Ready(ready);
    if (gdk_wayland_window_export_handle(window, on_exported, pending, forget_ready) != FALSE) {
      exported = window;
      return;  // `pending` answers once the compositor has
    }
    delete pending;
  }
#endif
  ready("");
}

void unexport_handle() {
#ifdef GDK_WINDOWING_WAYLAND
  if (exported != nullptr && parent != nullptr && gtk_widget_get_window(parent) == exported) {
    gdk_wayland_window_unexport_handle(exported);
  }
#endif
  exported = nullptr;
}

void on_first_map(GtkWidget* widget, gpointer) {
  note_portal_parent_window_shown();
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(on_first_map), nullptr);
}

}  // namespace

void offer_as_portal_parent(GtkWindow* window) {
  parent = GTK_WIDGET(window);
  g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&parent));
  set_portal_parent_window({export_handle, unexport_handle});
  g_signal_connect(window, "map", G_CALLBACK(on_first_map), nullptr);
}

}  // namespace nodvane::platform::gtk_shell
