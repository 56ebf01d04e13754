#pragma once

// What a Wayland idle notifier said and when each word arrived, and the observation of one press
// read from it. The desktops that only notify (KDE, wlroots) say "idled" once the seat has had no
// input for the notification's timeout and "resumed" at the first input after that; they say
// nothing about when. So the words are stamped on arrival, on platform::monotonic_now's clock,
// and a press is judged by where it falls among them.
//
// The press's time is read just after its key events were posted, and the compositor may answer
// the first of them before that (a portal route waits for every event to be delivered): a
// "resumed" that arrives within a short span before the press's time is taken as the press's own.
// A person who comes back within that span is mistaken for the press; the span is kept short for
// that reason.

#include <chrono>
#include <cstddef>
#include <deque>

#include "core/ports/idle_time.hpp"

namespace nodvane::platform {

enum class IdleEvent { idled, resumed };

// The notification's timeout: how long without input before the seat counts as idle. Presses are
// at least five seconds apart, so the seat has gone idle again well before the next one.
constexpr std::chrono::milliseconds kIdleNotificationTimeout{1000};
// How long after a press its "resumed" may come: the compositor's answer, delivered and read.
constexpr std::chrono::milliseconds kNotifierSettleTime{2000};
// How long before the press's time its "resumed" may arrive: the posting of the key events.
constexpr std::chrono::milliseconds kPressSpan{500};

class IdleNotifierLog {
 public:
  // One word, as it arrived. Words arrive in time order.
  void record(IdleEvent event, std::chrono::nanoseconds at);

  // The press at `pressed_at`: had the seat gone idle before it, and did it come back within
  // kNotifierSettleTime after it? Kind notifier.
  IdleObservation observe(std::chrono::nanoseconds pressed_at) const;

  // The words kept. Old words are dropped as new ones come, keeping what a press of the last
  // minute needs, so a log that is never read stays small.
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    IdleEvent event;
    std::chrono::nanoseconds at;
  };
  std::deque<Entry> entries_;
};

}  // namespace nodvane::platform
