#pragma once

// The session's own idle source: what the desktop itself counts as the person's activity. A key
// press that this source does not see is not seen by the screen lock or by presence trackers
// either, whatever the route that posted it reported.

#include <chrono>

namespace nodvane {

// One observation about a press. Sources give either a number (the time since the last input the
// session counted) or, where the desktop only says "idle" and "active again", whether it had
// gone idle before the press and came back after it.
struct IdleObservation {
  enum class Kind { no_answer, idle_time, notifier };
  Kind kind = Kind::no_answer;
  std::chrono::milliseconds idle_time{0};  // Kind::idle_time
  bool idled_before_press = false;         // Kind::notifier
  bool resumed_after_press = false;        // Kind::notifier: within settle_time() of the press
};

// How long the person has left the session alone, as the source knows it now.
struct InputQuiet {
  enum class Kind {
    no_answer,  // the source cannot tell (it did not answer within the bound, or it broke)
    known,      // no input for `since_input`
    not_yet,    // a source that only notifies has just started listening and cannot tell yet;
                // it answers within a second or two
  };
  Kind kind = Kind::no_answer;
  std::chrono::milliseconds since_input{0};
};

// The quiet time of a source that reads a number: its observation, whatever the press.
inline InputQuiet quiet_from(const IdleObservation& observation) {
  if (observation.kind != IdleObservation::Kind::idle_time) {
    return {};
  }
  return {InputQuiet::Kind::known, observation.idle_time};
}

// Made and used by the presence thread only.
class IdleSource {
 public:
  virtual ~IdleSource() = default;

  // How long after a press its observation is worth taking: a number can be read at once, while
  // a notifier needs time to report that the session came back.
  virtual std::chrono::milliseconds settle_time() const = 0;

  // Observes the session about the press made at `pressed_at` (on the monotonic clock of
  // platform::monotonic_now), waiting at most `bound` for the desktop to answer.
  virtual IdleObservation observe(std::chrono::nanoseconds pressed_at,
                                  std::chrono::milliseconds bound) = 0;

  // The time since the session's last input, now, waiting at most `bound` for the desktop. Our
  // own presses are input too: telling them from the person's is the caller's part.
  virtual InputQuiet quiet_time(std::chrono::milliseconds bound) = 0;
};

}  // namespace nodvane
