// The idle source of a Wayland desktop that only notifies (KDE's KWin, wlroots compositors such
// as sway): a notification on the seat with a one-second timeout, heard by a WaylandIdleWatch.
// A press counts when the seat had gone idle before it and came back within two seconds after.
// Needs wayland-client; see idle_wayland_watch.hpp.

#include <algorithm>
#include <utility>

#include "platform/linux/idle_sources.hpp"
#include "platform/linux/idle_wayland_watch.hpp"

namespace nodvane::platform {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

milliseconds left_until(steady_clock::time_point deadline) {
  return std::max(milliseconds(0),
                  std::chrono::duration_cast<milliseconds>(deadline - steady_clock::now()));
}

// A watch that listens to the notification, or none.
std::unique_ptr<WaylandIdleWatch> listening(std::unique_ptr<WaylandIdleWatch> watch,
                                            IdleProtocol protocol,
                                            steady_clock::time_point deadline) {
  if (watch == nullptr || !watch->offers(protocol) ||
      !watch->listen(protocol, left_until(deadline))) {
    return nullptr;
  }
  return watch;
}

class WaylandNotifierSource final : public IdleSource {
 public:
  WaylandNotifierSource(IdleProtocol protocol, std::unique_ptr<WaylandIdleWatch> watch,
                        milliseconds bound)
      : protocol_(protocol),
        watch_(listening(std::move(watch), protocol, steady_clock::now() + bound)) {}

  milliseconds settle_time() const override { return kNotifierSettleTime; }

  IdleObservation observe(std::chrono::nanoseconds pressed_at, milliseconds bound) override {
    if (!caught_up(bound)) {
      return {};
    }
    return watch_->observe(pressed_at);
  }

  InputQuiet quiet_time(milliseconds bound) override {
    if (!caught_up(bound)) {
      return {};
    }
    return watch_->quiet_time();
  }

 private:
  // True once every word the compositor sent so far is in the watch's log, within `bound`. A
  // compositor that went away, or never took the notification, is listened to afresh; a new
  // notification knows nothing of the time before it, so this reading has no answer.
  bool caught_up(milliseconds bound) {
    const auto deadline = steady_clock::now() + bound;
    if (watch_ == nullptr || watch_->failed()) {
      watch_.reset();
      watch_ = listening(WaylandIdleWatch::open(left_until(deadline)), protocol_, deadline);
      return false;
    }
    // A compositor that does not answer in time leaves the watch listening for the next reading.
    return watch_->catch_up(left_until(deadline));
  }

  IdleProtocol protocol_;
  std::unique_ptr<WaylandIdleWatch> watch_;
};

}  // namespace

std::unique_ptr<IdleSource> make_wayland_idle_source(IdleProtocol protocol,
                                                     std::unique_ptr<WaylandIdleWatch> watch,
                                                     milliseconds bound) {
  return std::make_unique<WaylandNotifierSource>(protocol, std::move(watch), bound);
}

}  // namespace nodvane::platform
