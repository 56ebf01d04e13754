#pragma once

// A connection of its own to the Wayland compositor that listens to one idle notification on the
// first seat (ext_idle_notifier_v1, or KDE's older org_kde_kwin_idle), for the idle source of a
// desktop that only notifies. Where the compositor offers ext_idle_notifier_v1 at version 2, the
// notification follows input alone and ignores idle inhibitors (see idle_notifier_version.hpp).
// Needs wayland-client (pkg-config) and the client code generated from ext-idle-notify-v1.xml
// (wayland-protocols, kept in linux/protocols/) and idle.xml (plasma-wayland-protocols).
//
// The words "idled" and "resumed" carry no time, and a press is judged by when they came, so
// they must be read as they arrive, not when the press is checked two seconds later: a thread of
// the watch's own reads the connection, stamps each word on arrival and keeps it in an
// IdleNotifierLog. That thread is the only one that touches the connection after it is open;
// others hand it requests (a round trip, the notification) and wait a bounded time for the
// answer. A compositor that is stopped or hangs never holds up the caller beyond its bound; one
// that went away or ended the connection with an error leaves the watch failed for good.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "core/ports/idle_time.hpp"
#include "platform/linux/idle_notifier_log.hpp"
#include "platform/linux/wayland_client.hpp"

struct wl_callback;
struct wl_registry;
struct ext_idle_notifier_v1;
struct ext_idle_notification_v1;
struct org_kde_kwin_idle;
struct org_kde_kwin_idle_timeout;

namespace nodvane::platform {

enum class IdleProtocol { ext_idle_notifier, kde_idle };

class WaylandIdleWatch final : private WaylandGlobals {
 public:
  // Connects to the compositor of WAYLAND_DISPLAY and learns its globals within `bound`; none
  // when there is no compositor or it does not answer in time.
  static std::unique_ptr<WaylandIdleWatch> open(std::chrono::milliseconds bound);

  ~WaylandIdleWatch();
  WaylandIdleWatch(const WaylandIdleWatch&) = delete;
  WaylandIdleWatch& operator=(const WaylandIdleWatch&) = delete;

  // The compositor offers a seat and this notifier.
  bool offers(IdleProtocol protocol) const;

  // Asks for the notification (kIdleNotificationTimeout on the seat) and waits within `bound`
  // for the compositor to take it. Once per watch.
  bool listen(IdleProtocol protocol, std::chrono::milliseconds bound);

  // A round trip within `bound`: true once every word the compositor sent before it is in the
  // log; false when the compositor did not answer in time or the connection is gone.
  bool catch_up(std::chrono::milliseconds bound);

  // The press as the words in the log show it.
  IdleObservation observe(std::chrono::nanoseconds pressed_at) const;

  // The time since the seat's last input, now, as the words in the log show it.
  InputQuiet quiet_time() const;

  // The connection broke or the compositor ended it.
  bool failed() const;

 private:
  explicit WaylandIdleWatch(int wake_fd);

  void read_until_stopped();
  bool serve_requests();
  bool wait_for_round_trip(std::chrono::milliseconds bound);
  void wake_reader();

  void on_global(wl_registry* registry, std::uint32_t name, const char* interface,
                 std::uint32_t version) override;
  void on_global_remove(std::uint32_t name) override;
  static void on_round_trip_done(void* data, wl_callback* callback, std::uint32_t);
  void on_word(IdleEvent event);
  static void on_ext_idled(void* data, ext_idle_notification_v1*);
  static void on_ext_resumed(void* data, ext_idle_notification_v1*);
  static void on_kde_idle(void* data, org_kde_kwin_idle_timeout*);
  static void on_kde_resumed(void* data, org_kde_kwin_idle_timeout*);

  int wake_fd_;  // an eventfd: the reader's poll wakes when a request or the stop comes
  std::thread reader_;

  // The reader thread's alone once it runs (before that, the opening thread's).
  std::unique_ptr<WaylandClient> client_;
  ext_idle_notifier_v1* ext_notifier_ = nullptr;
  org_kde_kwin_idle* kde_idle_ = nullptr;
  ext_idle_notification_v1* ext_notification_ = nullptr;
  org_kde_kwin_idle_timeout* kde_timeout_ = nullptr;
  std::deque<std::pair<wl_callback*, std::uint64_t>> round_trips_in_flight_;

  // Shared between the reader and the callers, under the lock.
  mutable std::mutex mutex_;
  std::condition_variable answered_;
  bool stop_ = false;
  bool failed_ = false;
  std::uint64_t round_trips_asked_ = 0;
  std::uint64_t round_trips_sent_ = 0;
  std::uint64_t round_trips_answered_ = 0;
  std::optional<IdleProtocol> listen_asked_;
  bool listening_ = false;
  bool offers_ext_ = false;
  bool offers_kde_ = false;
  IdleNotifierLog log_;
};

}  // namespace nodvane::platform
