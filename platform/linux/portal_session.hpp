#pragma once

// The one RemoteDesktop portal session of this process (org.freedesktop.portal.RemoteDesktop,
// keyboard only), owned for the permission commands on the main thread and the presence thread's
// synthesizer alike, and the one owner of the desktop's grant. Needs gio-2.0 and a session bus
// with xdg-desktop-portal and a backend that implements RemoteDesktop (GNOME, KDE).
//
// Starting a session takes three portal requests (CreateSession, SelectDevices, Start); the last
// one shows the desktop's own consent dialog, and the person's answer arrives later as a signal.
// All D-Bus work runs on the main thread's loop, where those signals are delivered; other threads
// only read the state under this object's lock and hand work to the loop.
//
// The grant over a working day (GrantState):
//
//   none ──ask──> asking ──Share──> held ──lock, portal or backend gone──> ended ──unlock──> asking
//                   │                 └──the person's stop (Closed, no lock)──> stopped
//                   └──Cancel──> refused
//
// A desktop ends every session when its screen locks (gnome-shell does, and the portal says
// Closed just before the lock is announced), so a Closed is judged only after a short wait for a
// lock notice. An ended grant is fetched back as soon as the screen is unlocked: silently with a
// restore token where the portal has them, otherwise with one new dialog. A refused or stopped
// grant is asked for again only when the person presses Enable. Nothing is asked or sent while
// the session is locked. When the portal's backend dies, its session is dead too, and a key sent
// on it after the backend was restarted crashes the new backend: the old session is closed
// without another key, and a new one is made.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/support/result.hpp"
#include "platform/linux/input_access.hpp"

using GDBusConnection = struct _GDBusConnection;
using GVariant = struct _GVariant;
using GError = struct _GError;

namespace nodvane::platform {

struct SessionState;

// One key going down or up: a kernel key code, or an X keysym for a character.
struct PortalKeyEvent {
  enum class Kind { keycode, keysym } kind;
  int code;
  bool down;
};

// Asks the portal service for the RemoteDesktop interface's version without waiting (the first
// question may start the service). `answered` runs on the main loop with the version, 0 when no
// portal or one without RemoteDesktop answered, and the error when there was no reply. Main
// thread.
using VersionAnswer = std::function<void(unsigned version, const GError* error)>;
void ask_remote_desktop_version(GDBusConnection* bus, int timeout_ms, VersionAnswer answered);

// The portal backend that serves RemoteDesktop on the desktop named by XDG_CURRENT_DESKTOP (a
// colon-separated list), as xdg-desktop-portal picks it: GNOME's or KDE's; none for others.
std::optional<std::string> remote_desktop_backend_name(std::string_view current_desktop);

class PortalSession {
 public:
  // token_file: where a restore token is kept when the portal offers them; none keeps no token.
  explicit PortalSession(std::optional<std::filesystem::path> token_file);
  PortalSession(const PortalSession&) = delete;
  PortalSession& operator=(const PortalSession&) = delete;

  // A session is held and has the keyboard. Any thread.
  bool held();
  GrantState grant();
  // The person's ask (Enable): starts a session unless one is held or being asked for, also
  // after a refusal or a stop. Any thread.
  void start();
  // The automatic ask, before a due press: asks when nothing was asked yet, or fetches back a
  // grant the desktop ended, unless the screen is locked. Never after a refusal or the person's
  // stop. Answers held(). Any thread.
  bool start_if_needed();
  // Closes a held session and makes a new one, but only where a restore token makes that silent:
  // an automatic dialog would ask the person for nothing they can see. Any thread.
  void renew_if_silent();
  // Posts one key event through the session and waits, at most `bound`, for the portal's answer.
  // Never on the main thread, which runs the call.
  Status send(const PortalKeyEvent& event, std::chrono::milliseconds bound);

  // Main thread, for the D-Bus callbacks.
  struct Request;
  void on_request_answered(Request& request, unsigned response, GVariant* results);
  void on_request_failed(Request& request);
  void on_version(unsigned generation, unsigned version);
  void on_session_closed();
  void on_closed_judged();
  void on_service_appeared(bool backend);
  void on_service_vanished(bool backend);
  void on_session_state(const SessionState& before, const SessionState& now);
  void on_busy_retry(unsigned generation);

 private:
  enum class Step { create_session, select_devices, start };

  void attach();                   // main thread, once
  void begin();                    // main thread
  void call(Step step);            // main thread
  void start_with_parent();        // main thread
  bool retry_without_token();      // main thread: false when there is nothing to retry
  void fail(GrantState fallback);  // main thread: the ask ended without a session
  void abandon();                  // main thread: forget the ask in flight
  void close_session();            // main thread
  void set_grant(GrantState state);
  bool locked();

  std::mutex mutex_;
  GrantState grant_ = GrantState::none;
  std::string session_handle_;
  std::chrono::steady_clock::time_point quiet_until_{};  // no automatic ask before this

  // Main thread only.
  GDBusConnection* bus_ = nullptr;
  bool attached_ = false;
  unsigned version_ = 0;
  unsigned request_counter_ = 0;
  unsigned generation_ = 0;  // which ask the requests in flight belong to
  GrantState before_asking_ = GrantState::none;
  std::shared_ptr<Request> pending_;  // the request in flight, closed when the screen locks
  unsigned closed_subscription_ = 0;
  unsigned closed_judge_ = 0;  // the wait for a lock notice after a Closed
  std::string parent_handle_;  // our window, for the dialog; "" for none
  bool portal_seen_ = false;
  bool backend_seen_ = false;
  bool used_token_ = false;
  bool retried_without_token_ = false;
  bool retried_busy_ = false;
  std::optional<std::filesystem::path> token_file_;
};

}  // namespace nodvane::platform
