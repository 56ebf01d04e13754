#pragma once

// Everything the core needs from the operating system, declared once. Each backend
// (platform/linux, platform/macos) defines all of it; CMake builds exactly one backend.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "core/ports/idle_time.hpp"
#include "core/ports/key_synthesizer.hpp"
#include "core/ports/login_item_manager.hpp"
#include "core/support/result.hpp"

namespace nodvane::platform {

// Readies the operating system's libraries for use from several threads at once. A program calls
// it first thing in main, before any other function of this interface and before any thread.
void prepare_for_threads();

// The per-user configuration directory of the application identifier (not created here).
// None when no home directory can be determined.
std::optional<std::filesystem::path> user_config_directory();

// The absolute path of the running executable with every symbolic link resolved.
std::optional<std::filesystem::path> executable_path();

// The login registration of this platform (XDG autostart entry on Linux, launchd agent on
// macOS) for the given program.
std::unique_ptr<LoginItemManager> create_login_item_manager(const std::filesystem::path& program);

// Synthetic input permission.
bool input_trusted();
bool request_input_trust();
void open_input_permission_settings();

// Asked by the presence thread before each due press: may keys be posted now? Where the system
// grants input through a dialog of its own, the first call of a run may open that dialog (and
// answers false until the person agrees); elsewhere it is input_trusted().
bool prepare_input_for_press();

// Asked by the presence thread when its presses keep going uncounted: the route drops what it
// holds (a virtual keyboard, a portal session) and makes it again, where that needs no new ask.
void renew_input_route();

// Whether a key posted now would reach a locked screen, a screensaver it would dismiss, or a
// session that is not the one in front. False when nothing says so: presses then go on where a
// lock is not seen. Silent and never waits; asked by the presence thread before each due press.
bool session_locked_or_away();

// The master switch is on or off now: told on the main thread at start, with the loaded settings,
// and after every change the page stores. Where the system slows down a program it takes for idle
// (App Nap on macOS: timers delayed, the main thread woken late), the presence loop must keep
// time while the switch is on; once it is off, the program may be slowed again. Calls with the
// same value as the last one change nothing.
void presence_switched(bool on);

// A new synthesizer for the calling thread, or why none can be made.
Result<std::unique_ptr<KeySynthesizer>> create_key_synthesizer();

// The session's own idle source, for the calling thread; none where the session offers none
// that this platform can read. On Linux it follows the session, not the input route: under
// GNOME it is the compositor's idle time even when keys go into XWayland.
std::unique_ptr<IdleSource> create_idle_source();

// The way synthetic input leaves this process in the current session, by the name the page and
// the tests use: "quartz" on macOS; "x11", "portal", "virtual-keyboard" or "none" on Linux, or
// "unknown" while a Wayland desktop has not yet said what it offers. Never waits: the first
// question may start finding out, and a later one gives the answer.
std::string_view input_route_name();

// Where the system's grant of synthetic input stands, by the name the page uses: "held" (keys may
// be posted), "asking" (the system's own dialog is up), "refused", "stopped" (the person ended it
// from the desktop), "ended" (the desktop ended it), "none" (not granted, nothing asked), or
// "unknown" while the route is. Silent and never waits, like input_trusted.
std::string_view input_grant_name();

// For test tools only: take the named route instead of the one the session offers. Call it
// before any other input function. False when this platform has no route of that name.
bool force_input_route(std::string_view name);

// A monotonic clock that does not advance while the computer sleeps, as time since an
// arbitrary origin.
std::chrono::nanoseconds monotonic_now();

// The local wall-clock time, following a change of the system's time zone without a restart.
struct LocalTime {
  unsigned weekday_from_monday;  // 0 = Monday ... 6 = Sunday
  unsigned minute_of_day;        // hour * 60 + minute
};
std::optional<LocalTime> local_now();

}  // namespace nodvane::platform
