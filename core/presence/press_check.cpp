/*
 * Turns what the idle source observed after a press into a verdict with a reason for the report,
 * and builds the fixed verdicts for presses that could not be observed. An observation that proves
 * nothing either way gives unknown, which is kept apart from not counted.
 */
#include "core/presence/press_check.hpp"

namespace nodvane {
namespace {

constexpr std::chrono::seconds kIdleSlack{1};

}  // namespace

PressCheck judge_press(const IdleObservation& observation, std::chrono::nanoseconds since_press) {
  switch (observation.kind) {
    case IdleObservation::Kind::idle_time:
      // If the press reset the idle time, that time cannot much exceed the press's age. With a
      // press 3 seconds old, an idle time of 3.4 seconds is below 4 and counts; 60 seconds does
      // not.
      if (observation.idle_time < since_press + kIdleSlack) {
        return {PressResult::counted, std::nullopt};
      }
      return {PressResult::not_counted, "the session's idle time did not fall at the press"};
    case IdleObservation::Kind::notifier:
      // Tested first, because a session that was already active has no idle state to leave, so a
      // missing resume would prove nothing.
      if (!observation.idled_before_press) {
        return {PressResult::unknown,
                "the session was not idle before the press, so it could not show the press"};
      }
      if (observation.resumed_after_press) {
        return {PressResult::counted, std::nullopt};
      }
      return {PressResult::not_counted, "the session stayed idle after the press"};
    case IdleObservation::Kind::no_answer:
      break;
  }
  return {PressResult::unknown, "the session's idle time could not be read"};
}

PressCheck nothing_posted(const std::optional<std::string>& why) {
  std::string reason = "no key event could be posted";
  if (why) {
    reason += ": " + *why;
  }
  return {PressResult::not_counted, std::move(reason)};
}

PressCheck key_refused(std::string reason) {
  return {PressResult::not_counted, std::move(reason)};
}

PressCheck no_idle_source() {
  return {PressResult::unknown, "this session offers no idle time to check presses against"};
}

const char* press_result_name(PressResult result) {
  switch (result) {
    case PressResult::counted:
      return "counted";
    case PressResult::not_counted:
      return "not counted";
    case PressResult::not_needed:
      return "not needed";
    case PressResult::locked:
      return "locked";
    case PressResult::unknown:
      break;
  }
  return "unknown";
}

}  // namespace nodvane
