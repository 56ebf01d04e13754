#pragma once

// The session's own idle source on Linux, decided once from the session, never from the input
// route: under GNOME on Wayland the keys may go into XWayland (a forced X11 route), and XWayland's
// own idle counter falls at them although the desktop does not count them.
//
//   x11                an X11 session: the X server's idle time (XScreenSaver, or SYNC's IDLETIME
//                      counter where XScreenSaver is missing)
//   mutter             GNOME on Wayland: org.gnome.Mutter.IdleMonitor on the session bus
//   ext_idle_notifier  KDE and wlroots on Wayland: ext_idle_notifier_v1 ("idled", "resumed")
//   kde_idle           a compositor offering only KDE's older org_kde_kwin_idle
//   none               anything else: the presses cannot be checked

#include <chrono>
#include <memory>
#include <string_view>

#include "core/ports/idle_time.hpp"

namespace nodvane::platform {

class WaylandIdleWatch;
enum class IdleProtocol;

enum class IdleSourceKind { x11, mutter, ext_idle_notifier, kde_idle, none };

// What the decision looks at. The probes run only for a Wayland session, and the compositor's
// globals only where mutter's idle monitor does not answer.
struct IdleSessionFacts {
  bool wayland = false;              // WAYLAND_DISPLAY set, or XDG_SESSION_TYPE=wayland
  bool x_display = false;            // DISPLAY set
  bool mutter_idle_monitor = false;  // org.gnome.Mutter.IdleMonitor answers on the session bus
  bool ext_idle_notifier = false;    // the compositor offers ext_idle_notifier_v1 and a seat
  bool kde_idle = false;             // the compositor offers org_kde_kwin_idle and a seat
};

// The one table that picks the source for a session.
IdleSourceKind choose_idle_source(const IdleSessionFacts& facts);

// "x11", "mutter", "ext-idle-notifier", "kde-idle" or "none": for the test tools.
std::string_view idle_source_kind_name(IdleSourceKind kind);

// Probes the session and makes its source (none for IdleSourceKind::none), reporting the kind.
// What the probes opened is kept by the source rather than opened twice. The port's
// create_idle_source is this without the kind.
std::unique_ptr<IdleSource> create_session_idle_source(IdleSourceKind& kind);

// The sources, each for the calling thread.
std::unique_ptr<IdleSource> make_x11_idle_source();
std::unique_ptr<IdleSource> make_mutter_idle_source();
std::unique_ptr<IdleSource> make_wayland_idle_source(IdleProtocol protocol,
                                                     std::unique_ptr<WaylandIdleWatch> watch,
                                                     std::chrono::milliseconds bound);

}  // namespace nodvane::platform
