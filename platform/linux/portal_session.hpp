#pragma once

// The one RemoteDesktop portal session of this process (org.freedesktop.portal.RemoteDesktop,
// keyboard only), owned for the permission commands on the main thread and the presence thread's
// synthesizer alike. Needs gio-2.0 and a session bus with xdg-desktop-portal and a backend that
// implements RemoteDesktop (GNOME, KDE).
//
// Starting a session takes three portal requests (CreateSession, SelectDevices, Start); the last
// one shows the desktop's own consent dialog, and the person's answer arrives later as a signal.
// All D-Bus work runs on the main thread's loop, where those signals are delivered; other threads
// only read the state under this object's lock and hand work to the loop. The session lives until
// the desktop ends it (GNOME's stop button in the top bar), the portal service goes away, or the
// process ends; it belongs to the D-Bus connection that made it.

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "core/support/result.hpp"

using GDBusConnection = struct _GDBusConnection;
using GVariant = struct _GVariant;

namespace nodvane::platform {

// One key going down or up: a kernel key code, or an X keysym for a character.
struct PortalKeyEvent {
  enum class Kind { keycode, keysym } kind;
  int code;
  bool down;
};

// The RemoteDesktop interface's version, asked of the portal service within `bound` (the first
// question may start the service); 0 when no portal, or one without RemoteDesktop, answers.
unsigned remote_desktop_portal_version(GDBusConnection* bus, std::chrono::milliseconds bound);

class PortalSession {
 public:
  // token_file: where a restore token is kept when the portal offers them; none keeps no token.
  explicit PortalSession(std::optional<std::filesystem::path> token_file);
  PortalSession(const PortalSession&) = delete;
  PortalSession& operator=(const PortalSession&) = delete;

  // A session is held and has the keyboard. Any thread.
  bool held();
  // Starts a session unless one is held or being started, also after a refusal. Any thread.
  void start();
  // The automatic ask: starts a session only the first time it is called in this process, and
  // only if none is held or starting and none was refused. Answers held(). Any thread.
  bool start_once_if_needed();
  // Posts one key event through the session and waits, at most `bound`, for the portal's answer.
  // Never on the main thread, which runs the call.
  Status send(const PortalKeyEvent& event, std::chrono::milliseconds bound);

  // Main thread, for the D-Bus callbacks.
  struct Request;
  void on_request_answered(Request& request, unsigned response, GVariant* results);
  void on_request_failed(Request& request);
  void on_session_closed();
  void on_portal_vanished();
  void on_portal_appeared();

 private:
  enum class State { idle, starting, held };
  enum class Step { create_session, select_devices, start };

  void begin();              // main thread
  void call(Step step);      // main thread
  void finish(State state);  // main thread
  void close_session();      // main thread

  std::mutex mutex_;
  State state_ = State::idle;
  bool refused_ = false;
  bool asked_automatically_ = false;
  std::string session_handle_;

  // Main thread only.
  GDBusConnection* bus_ = nullptr;
  unsigned version_ = 0;
  unsigned request_counter_ = 0;
  unsigned generation_ = 0;  // which start the requests in flight belong to
  unsigned closed_subscription_ = 0;
  unsigned name_watch_ = 0;
  bool portal_seen_ = false;
  bool used_token_ = false;
  bool retried_without_token_ = false;
  std::optional<std::filesystem::path> token_file_;
};

}  // namespace nodvane::platform
