#pragma once

// What the session's variables say about the desktop. Read where a decision is taken (the input
// route, the idle source), so that both decide Wayland the same way.

namespace nodvane::platform {

// WAYLAND_DISPLAY is set, or XDG_SESSION_TYPE says wayland. A Wayland desktop sets DISPLAY too
// (XWayland), so DISPLAY alone never means an X11 session.
bool wayland_session();

// The variable is set and not empty.
bool environment_has(const char* name);

}  // namespace nodvane::platform
