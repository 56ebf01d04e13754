#pragma once

// The window the desktop's permission dialog belongs to. The portal takes a parent window handle
// ("x11:XID", or "wayland:HANDLE" from the xdg-foreign protocol) so that its dialog opens over
// our window, on its monitor, instead of anywhere; and the automatic ask waits until the window
// has been shown, so that the dialog never comes before the window it is about. Only the window
// host knows the window: it registers here, and the portal session asks here. Without a window
// host (nodvane-dispatch) there is no parent and nothing waits for a window.

#include <functional>
#include <string>

namespace nodvane::platform {

// Calls `ready` exactly once on the main thread with the handle, or "" where there is none (no
// window yet, or a compositor without the protocol). `ready` may be called later.
using ParentHandleExport = std::function<void(std::function<void(std::string)> ready)>;

struct PortalParentWindow {
  ParentHandleExport export_handle;
  std::function<void()> unexport;  // once the dialog's request has been answered
};

// Main thread, by the window host, before its window is first shown.
void set_portal_parent_window(PortalParentWindow window);
// Main thread, by the window host, when its window is shown for the first time.
void note_portal_parent_window_shown();

// No window host, or its window has been shown. Any thread.
bool portal_parent_window_ready();
// Main thread. With no window host: "" at once.
void export_portal_parent_window(std::function<void(std::string)> ready);
void unexport_portal_parent_window();

}  // namespace nodvane::platform
