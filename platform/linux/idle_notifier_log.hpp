#pragma once

// What a Wayland idle notifier said and when each word arrived, and what it shows about a press
// and about the person's last input. The desktops that only notify (KDE, wlroots) say "idled" once
// the seat has had no input for the notification's timeout and "resumed" at the first input after
// that; they say nothing about when. So the words are stamped on arrival, on
// platform::monotonic_now's clock, and a press is judged by where it falls among them.
//
// The press's time is taken before its first key event leaves, so every answer to the press
// arrives after it: a "resumed" stamped before the press's time came from the person. The press
// span, how early a "resumed" may still be the press's own, is therefore zero; it stays a named
// constant so that the rule reads the same if a route ever stamps its presses late.

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>

#include "core/ports/idle_time.hpp"

namespace nodvane::platform {

enum class IdleEvent { idled, resumed };

// The notification's timeout: how long without input before the seat counts as idle. Presses are
// at least five seconds apart, so the seat has gone idle again well before the next one.
constexpr std::chrono::milliseconds kIdleNotificationTimeout{1000};
// How long after a press its "resumed" may come: the compositor's answer, delivered and read.
constexpr std::chrono::milliseconds kNotifierSettleTime{2000};
// How long before the press's time its "resumed" may arrive: none, as the press is stamped first.
constexpr std::chrono::milliseconds kPressSpan{0};
// How late after its timeout a compositor may say "idled": its timer and the word's delivery.
constexpr std::chrono::milliseconds kIdledLateness{500};

class IdleNotifierLog {
 public:
  // One word, as it arrived. Words arrive in time order.
  void record(IdleEvent event, std::chrono::nanoseconds at);

  // The notification was made at `at`: the words that follow describe the seat from then on.
  void start(std::chrono::nanoseconds at);

  // The press at `pressed_at`: had the seat gone idle before it, and did it come back within
  // kNotifierSettleTime after it? Kind notifier.
  IdleObservation observe(std::chrono::nanoseconds pressed_at) const;

  // The time since the seat's last input at `now`, from the last word: after "idled" at t there
  // was no input since t minus the timeout; after "resumed", there is input now. Before the first
  // word the seat has had input within every timeout since the start, unless the timeout has not
  // yet passed (not yet). No answer before the start.
  InputQuiet quiet_at(std::chrono::nanoseconds now) const;

  // The words kept. Old words are dropped as new ones come, keeping what a press of the last
  // minute needs, so a log that is never read stays small.
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    IdleEvent event;
    std::chrono::nanoseconds at;
  };
  std::deque<Entry> entries_;
  std::optional<std::chrono::nanoseconds> started_;
};

}  // namespace nodvane::platform
