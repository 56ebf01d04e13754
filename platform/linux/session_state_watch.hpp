#pragma once

// Whether the person's desktop session is locked, and whether it is the session in front of its
// seat, as the desktop says so on D-Bus. Needs gio-2.0. Three sources, each optional:
//
//   logind (system bus)        the session's LockedHint and Active properties
//   org.gnome.ScreenSaver      gnome-shell's lock screen and shield (session bus)
//   org.freedesktop.ScreenSaver  KDE's and others' screen locker (session bus)
//
// Locked when any source says so; not locked when at least one answered and none says so;
// unknown when none answered, and then nothing is held back on its account. logind is found at
// DBUS_SYSTEM_BUS_ADDRESS when that is set, as GLib does. sway's swaylock sets none of these.
//
// All D-Bus work runs on the main loop; other threads read a copy under the watch's lock.

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace nodvane::platform {

struct SessionState {
  std::optional<bool> locked;  // none: no source can tell
  std::optional<bool> active;  // none: logind cannot tell

  bool operator==(const SessionState&) const = default;
};

// What each source last said; none for a source that is absent or has not answered.
struct SessionSources {
  std::optional<bool> logind_locked;
  std::optional<bool> logind_active;
  std::optional<bool> gnome_screensaver;
  std::optional<bool> freedesktop_screensaver;
};

// The one rule that merges the sources.
SessionState merge_session_sources(const SessionSources& sources);

class SessionStateWatch {
 public:
  using Listener = std::function<void(const SessionState& before, const SessionState& now)>;

  // The process's one watch, never destroyed (the presence thread may read it while the process
  // exits). The first call starts it on the main loop.
  static SessionStateWatch& instance();

  // The latest state. Any thread.
  SessionState current();

  // Every source has given its first answer, or said it is absent, or 5 s have passed since the
  // watch started: until then, current() may call a locked session unknown. Any thread.
  bool settled();

  // Called on the main thread after every change, with the state before and after. Main thread.
  void listen(Listener listener);

  // Main thread, for the D-Bus callbacks.
  void update(const std::function<void(SessionSources&)>& change);
  // A first answer awaited (+1) or in (-1). Main thread.
  void await_first_answer(int change);

 private:
  SessionStateWatch() = default;
  void start();  // main thread

  std::mutex mutex_;
  SessionSources sources_;  // written on the main thread, under the lock
  SessionState state_;
  int first_answers_awaited_ = 0;
  bool settled_ = false;

  std::vector<Listener> listeners_;  // main thread only
};

}  // namespace nodvane::platform
