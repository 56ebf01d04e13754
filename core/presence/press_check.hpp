#pragma once

// Whether a press was counted by the session, judged from what its own idle source observed.
// A route can report success for keys that the desktop never counts (XTEST into XWayland, events
// a macOS update silently drops, a key the layout does not type), so the press is judged by its
// effect rather than by the call that posted it.

#include <chrono>
#include <optional>
#include <string>

#include "core/ports/idle_time.hpp"

namespace nodvane {

// The verdict on a press, or why a due press was not made: `not_needed` while the person was at
// the keyboard, `locked` while the session was locked or not in front.
enum class PressResult { counted, not_counted, unknown, not_needed, locked };

struct PressCheck {
  PressResult result = PressResult::unknown;
  std::optional<std::string> reason;  // none for a counted press

  bool operator==(const PressCheck&) const = default;
};

// The verdict on one press, `since_press` after it. A number counts the press when the idle time
// is below the time since the press plus a second; a notifier counts it when the session had
// gone idle before the press and came back after it. A session that was not idle before the
// press (the person was active, or a playing video holds idling off) cannot show whether the
// press counted.
PressCheck judge_press(const IdleObservation& observation, std::chrono::nanoseconds since_press);

// The verdict on a press sequence that posted no key event at all.
PressCheck nothing_posted(const std::optional<std::string>& why);

// A press the route refused to post at all, with the route's reason for the person.
PressCheck key_refused(std::string reason);

// A session without an idle source that this platform can read.
PressCheck no_idle_source();

// "counted", "not counted", "unknown", "not needed" or "locked", as the page reads them.
const char* press_result_name(PressResult result);

}  // namespace nodvane
