/*
 * Callers leave a request in fields under the mutex, write to an eventfd and wait on a condition
 * variable, while one reader thread makes the Wayland calls and takes in the events. Each waiting
 * caller holds a serial number. The reader sends one wl_display_sync for the highest serial asked
 * so far, and its answer releases the callers at or below that serial. open() comes first, then
 * offers() and listen(). observe() and quiet_time() read the log as it stands, so catch_up() has
 * to come before them when the reading must be current.
 */
#include "platform/linux/idle_wayland_watch.hpp"

#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstring>
#include <utility>

#include "core/ports/platform.hpp"
#include "ext-idle-notify-v1-client-protocol.h"
#include "kde-idle-client-protocol.h"
#include "platform/linux/idle_notifier_version.hpp"

namespace nodvane::platform {

// serve_requests() picks the request by this bound. Were it lower than the protocol's, the request
// could go to a notifier bound at too old a version, a protocol error that ends the connection.
static_assert(kExtIdleNotifierInputIdleSince ==
                  EXT_IDLE_NOTIFIER_V1_GET_INPUT_IDLE_NOTIFICATION_SINCE_VERSION,
              "the version bound must be the one the generated code knows the request from");

std::unique_ptr<WaylandIdleWatch> WaylandIdleWatch::open(std::chrono::milliseconds bound) {
  const int wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd < 0) {
    return nullptr;
  }
  // From here the watch owns the descriptor, so each early return below closes it through the
  // destructor.
  std::unique_ptr<WaylandIdleWatch> watch(new WaylandIdleWatch(wake_fd));
  Result<std::unique_ptr<WaylandClient>> client = WaylandClient::connect(*watch);
  if (!client) {
    return nullptr;
  }
  // on_global() uses client_, so it must be in place before the reader starts handling events.
  watch->client_ = std::move(client).value();
  // The raw pointer stays valid: moving the unique_ptr leaves the object where it is, and the
  // destructor joins the thread before any member goes away.
  watch->reader_ = std::thread([self = watch.get()] { self->read_until_stopped(); });
  // The globals arrive before the answer to the first round trip.
  if (!watch->catch_up(bound)) {
    return nullptr;
  }
  return watch;
}

WaylandIdleWatch::WaylandIdleWatch(int wake_fd) : wake_fd_(wake_fd) {}

WaylandIdleWatch::~WaylandIdleWatch() {
  // Not joinable when open() gave up before it started the thread.
  if (reader_.joinable()) {
    {
      // The flag is set before the wake. The other way round, the reader could use up the wake,
      // find no stop and sleep again, and join() would hang.
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_reader();
    reader_.join();
  }
  // With the reader gone, its objects belong to this thread. Answered callbacks have already left
  // the queue, so none is destroyed twice.
  for (const auto& [callback, serial] : round_trips_in_flight_) {
    wl_callback_destroy(callback);
  }
  if (ext_notification_ != nullptr) {
    ext_idle_notification_v1_destroy(ext_notification_);
  }
  if (kde_timeout_ != nullptr) {
    org_kde_kwin_idle_timeout_release(kde_timeout_);
  }
  if (ext_notifier_ != nullptr) {
    ext_idle_notifier_v1_destroy(ext_notifier_);
  }
  if (kde_idle_ != nullptr) {
    org_kde_kwin_idle_destroy(kde_idle_);
  }
  client_.reset();  // the seat and the connection, after what was made on them
  ::close(wake_fd_);
}

bool WaylandIdleWatch::offers(IdleProtocol protocol) const {
  std::lock_guard lock(mutex_);
  if (failed_) {
    return false;
  }
  return protocol == IdleProtocol::ext_idle_notifier ? offers_ext_ : offers_kde_;
}

bool WaylandIdleWatch::listen(IdleProtocol protocol, std::chrono::milliseconds bound) {
  {
    std::lock_guard lock(mutex_);
    // The request stays recorded even if the wait below times out, so a second call fails at once
    // and another try needs a new watch.
    if (listen_asked_) {
      return false;
    }
    listen_asked_ = protocol;
  }
  // The reader makes the notification before it sends the round trip's request, so the answer
  // means that the compositor has taken the notification (or ended the connection over it).
  if (!wait_for_round_trip(bound)) {
    return false;
  }
  std::lock_guard lock(mutex_);
  // Still false after an answered round trip if the notifier or the seat was missing, or the
  // notification could not be made.
  return listening_;
}

bool WaylandIdleWatch::catch_up(std::chrono::milliseconds bound) {
  return wait_for_round_trip(bound);
}

IdleObservation WaylandIdleWatch::observe(std::chrono::nanoseconds pressed_at) const {
  std::lock_guard lock(mutex_);
  return log_.observe(pressed_at);
}

InputQuiet WaylandIdleWatch::quiet_time() const {
  const std::chrono::nanoseconds now = monotonic_now();
  std::lock_guard lock(mutex_);
  return log_.quiet_at(now);
}

bool WaylandIdleWatch::failed() const {
  std::lock_guard lock(mutex_);
  return failed_;
}

// Takes the next serial and waits until the answered count reaches it. A wait that times out
// withdraws nothing: the late answer still raises the count, and the next caller waits for a
// higher serial.
bool WaylandIdleWatch::wait_for_round_trip(std::chrono::milliseconds bound) {
  std::unique_lock lock(mutex_);
  if (failed_) {
    return false;
  }
  const std::uint64_t asked = ++round_trips_asked_;
  lock.unlock();
  wake_reader();
  lock.lock();
  // An answer that arrives while the lock is released is not lost, because the condition is tested
  // before the first sleep.
  answered_.wait_for(lock, bound, [&] { return failed_ || round_trips_answered_ >= asked; });
  return !failed_ && round_trips_answered_ >= asked;
}

void WaylandIdleWatch::wake_reader() {
  const std::uint64_t one = 1;
  // The counter only saturates after 2^64 - 1 wakes that nobody read; a full counter still wakes.
  [[maybe_unused]] const ssize_t written = ::write(wake_fd_, &one, sizeof one);
}

// The reader thread: libwayland's reading protocol with the wake descriptor beside the connection,
// until the stop or a broken connection.
void WaylandIdleWatch::read_until_stopped() {
  for (;;) {
    const WaylandClient::Read read = client_->read_once(wake_fd_, std::nullopt);
    if (read == WaylandClient::Read::broken) {
      break;
    }
    if (read == WaylandClient::Read::woken) {
      std::uint64_t count = 0;
      // Reading resets the counter to zero; left unread, it would wake the poll again at once.
      // Several wakes may merge into one, so serve_requests() takes everything pending.
      [[maybe_unused]] const ssize_t got = ::read(wake_fd_, &count, sizeof count);
      if (!serve_requests()) {
        return;  // stopped
      }
    }
  }
  {
    std::lock_guard lock(mutex_);
    // Never cleared again. The notification below frees waiting callers at once instead of letting
    // them sit out their bound.
    failed_ = true;
  }
  answered_.notify_all();
}

// Makes the requests the callers asked for; false once the watch is to stop.
bool WaylandIdleWatch::serve_requests() {
  std::optional<IdleProtocol> listen;
  std::uint64_t asked = 0;
  {
    std::lock_guard lock(mutex_);
    if (stop_) {
      return false;
    }
    // listen_asked_ stays set, so these tests keep later wakes, such as those for round trips,
    // from making a second notification.
    if (listen_asked_ && !listening_ && ext_notification_ == nullptr && kde_timeout_ == nullptr) {
      listen = listen_asked_;
    }
    // Read under the same lock as listen_asked_. listen() records its protocol before it takes a
    // serial, so a serial seen here never runs ahead of its notification request.
    asked = round_trips_asked_;
  }
  if (listen) {
    bool made = false;
    const auto timeout = static_cast<std::uint32_t>(kIdleNotificationTimeout.count());
    wl_seat* seat = client_->seat();
    if (*listen == IdleProtocol::ext_idle_notifier && ext_notifier_ != nullptr && seat != nullptr) {
      // Static because libwayland keeps the pointer to the listener, not a copy.
      static const ext_idle_notification_v1_listener listener{&WaylandIdleWatch::on_ext_idled,
                                                              &WaylandIdleWatch::on_ext_resumed};
      // From version 2 on, the notification that ignores idle inhibitors: a press made while a
      // video plays is then still judged by whether the seat had gone idle before it.
      ext_notification_ =
          ext_idle_notifier_v1_get_version(ext_notifier_) >= kExtIdleNotifierInputIdleSince
              ? ext_idle_notifier_v1_get_input_idle_notification(ext_notifier_, timeout, seat)
              : ext_idle_notifier_v1_get_idle_notification(ext_notifier_, timeout, seat);
      made = ext_notification_ != nullptr &&
             ext_idle_notification_v1_add_listener(ext_notification_, &listener, this) == 0;
    } else if (*listen == IdleProtocol::kde_idle && kde_idle_ != nullptr && seat != nullptr) {
      static const org_kde_kwin_idle_timeout_listener listener{&WaylandIdleWatch::on_kde_idle,
                                                               &WaylandIdleWatch::on_kde_resumed};
      kde_timeout_ = org_kde_kwin_idle_get_idle_timeout(kde_idle_, seat, timeout);
      made = kde_timeout_ != nullptr &&
             org_kde_kwin_idle_timeout_add_listener(kde_timeout_, &listener, this) == 0;
    }
    const std::chrono::nanoseconds now = monotonic_now();
    std::lock_guard lock(mutex_);
    listening_ = made;
    if (made) {
      // This thread also handles the events, so the log is started before the first word can be
      // recorded.
      log_.start(now);
    }
  }
  // One sync serves all serials up to `asked`: with 4 sent and callers waiting on 5 and 6, a
  // single callback carries 6 and its answer releases both. If the sync cannot be made,
  // round_trips_sent_ stays at 4 and the next wake tries again.
  if (asked > round_trips_sent_) {
    static const wl_callback_listener listener{&WaylandIdleWatch::on_round_trip_done};
    wl_callback* callback = wl_display_sync(client_->display());
    if (callback != nullptr) {
      wl_callback_add_listener(callback, &listener, this);
      round_trips_in_flight_.emplace_back(callback, asked);
      round_trips_sent_ = asked;
    }
  }
  return true;
}

void WaylandIdleWatch::on_round_trip_done(void* data, wl_callback* callback, std::uint32_t) {
  auto* self = static_cast<WaylandIdleWatch*>(data);
  // The compositor answers round trips in the order they were asked.
  std::uint64_t serial = 0;
  // A callback that is not at the front keeps serial 0, which raises nothing below.
  if (!self->round_trips_in_flight_.empty() &&
      self->round_trips_in_flight_.front().first == callback) {
    serial = self->round_trips_in_flight_.front().second;
    self->round_trips_in_flight_.pop_front();
  }
  wl_callback_destroy(callback);
  {
    std::lock_guard lock(self->mutex_);
    if (serial > self->round_trips_answered_) {
      self->round_trips_answered_ = serial;
    }
  }
  // Wakes all waiters, since each one compares the count with its own serial.
  self->answered_.notify_all();
}

void WaylandIdleWatch::on_global(wl_registry* registry, std::uint32_t name, const char* interface,
                                 std::uint32_t version) {
  if (ext_notifier_ == nullptr &&
      std::strcmp(interface, ext_idle_notifier_v1_interface.name) == 0) {
    ext_notifier_ = static_cast<ext_idle_notifier_v1*>(
        wl_registry_bind(registry, name, &ext_idle_notifier_v1_interface,
                         ext_idle_notifier_version_to_bind(version)));
  } else if (kde_idle_ == nullptr &&
             std::strcmp(interface, org_kde_kwin_idle_interface.name) == 0) {
    kde_idle_ = static_cast<org_kde_kwin_idle*>(
        wl_registry_bind(registry, name, &org_kde_kwin_idle_interface, 1));
  }
  // The seat and the notifiers can be announced in any order, so both offers are worked out again
  // at every global.
  const bool seat = client_->seat() != nullptr;
  std::lock_guard lock(mutex_);
  offers_ext_ = seat && ext_notifier_ != nullptr;
  offers_kde_ = seat && kde_idle_ != nullptr;
}

// A seat that goes away takes its notification's words with it; the watch then simply hears
// nothing more, and presses are judged "not idle before".
void WaylandIdleWatch::on_global_remove(std::uint32_t) {}

void WaylandIdleWatch::on_word(IdleEvent event) {
  // Stamped before taking the lock, so a caller holding it does not make the word look later than
  // it was.
  const std::chrono::nanoseconds now = monotonic_now();
  std::lock_guard lock(mutex_);
  log_.record(event, now);
}

// `data` is the watch given to add_listener. The handlers of both protocols reduce to the same two
// events, so the log does not depend on which protocol is in use.
void WaylandIdleWatch::on_ext_idled(void* data, ext_idle_notification_v1*) {
  static_cast<WaylandIdleWatch*>(data)->on_word(IdleEvent::idled);
}

void WaylandIdleWatch::on_ext_resumed(void* data, ext_idle_notification_v1*) {
  static_cast<WaylandIdleWatch*>(data)->on_word(IdleEvent::resumed);
}

void WaylandIdleWatch::on_kde_idle(void* data, org_kde_kwin_idle_timeout*) {
  static_cast<WaylandIdleWatch*>(data)->on_word(IdleEvent::idled);
}

void WaylandIdleWatch::on_kde_resumed(void* data, org_kde_kwin_idle_timeout*) {
  static_cast<WaylandIdleWatch*>(data)->on_word(IdleEvent::resumed);
}

}  // namespace nodvane::platform
