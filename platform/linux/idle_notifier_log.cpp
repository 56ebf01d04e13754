// The bookkeeping of a Wayland idle notifier's words: pure logic, no Wayland here.

#include "platform/linux/idle_notifier_log.hpp"

#include <algorithm>

namespace nodvane::platform {
namespace {

// Presses are judged two or three seconds after they are made; a minute of words covers that
// with a wide margin for a presence thread that was held up.
constexpr std::chrono::seconds kKeptHistory{60};

}  // namespace

void IdleNotifierLog::record(IdleEvent event, std::chrono::nanoseconds at) {
  entries_.push_back({event, at});
  // The last word before the kept history stays: it is the seat's state when the history begins.
  while (entries_.size() >= 2 && entries_[1].at <= at - kKeptHistory) {
    entries_.pop_front();
  }
}

void IdleNotifierLog::start(std::chrono::nanoseconds at) {
  started_ = at;
}

InputQuiet IdleNotifierLog::quiet_at(std::chrono::nanoseconds now) const {
  if (!started_) {
    return {};
  }
  if (entries_.empty()) {
    if (now - *started_ < kIdleNotificationTimeout + kIdledLateness) {
      return {InputQuiet::Kind::not_yet, std::chrono::milliseconds(0)};
    }
    return {InputQuiet::Kind::known, std::chrono::milliseconds(0)};
  }
  const Entry& last = entries_.back();
  if (last.event == IdleEvent::resumed) {
    return {InputQuiet::Kind::known, std::chrono::milliseconds(0)};
  }
  const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
      now - (last.at - kIdleNotificationTimeout));
  return {InputQuiet::Kind::known, std::max(since, kIdleNotificationTimeout)};
}

IdleObservation IdleNotifierLog::observe(std::chrono::nanoseconds pressed_at) const {
  IdleObservation observation;
  observation.kind = IdleObservation::Kind::notifier;

  // The seat's state before the press: the last word at or before it, unless that word is a
  // "resumed" inside the press span, which is the press's own answer arriving early.
  std::size_t after = 0;  // the index of the first word after the state before the press
  while (after < entries_.size() && entries_[after].at <= pressed_at) {
    ++after;
  }
  if (after > 0 && entries_[after - 1].event == IdleEvent::resumed &&
      entries_[after - 1].at > pressed_at - kPressSpan) {
    --after;
  }
  if (after == 0 || entries_[after - 1].event != IdleEvent::idled) {
    return observation;  // not idle before the press (or nothing known): it cannot show the press
  }
  observation.idled_before_press = true;
  // The words alternate, so the next one after "idled" is the seat coming back.
  observation.resumed_after_press = after < entries_.size() &&
                                    entries_[after].event == IdleEvent::resumed &&
                                    entries_[after].at <= pressed_at + kNotifierSettleTime;
  return observation;
}

}  // namespace nodvane::platform
