/*
 * Keeps one report that successive calls overwrite in part, with a single mutex around every read
 * and write. A reader gets a whole copy from snapshot, so it never sees half of an update.
 */
#include "core/presence/presence_report.hpp"

#include <utility>

namespace nodvane {

void PresenceReportBoard::record_press(std::string route, std::chrono::nanoseconds pressed_at) {
  std::lock_guard lock(mutex_);
  report_.route = std::move(route);
  report_.pressed_at = pressed_at;
}

void PresenceReportBoard::record_check(const PressCheck& check) {
  std::lock_guard lock(mutex_);
  report_.result = check.result;
  // Copied even when none, so a counted press also clears the reason left by an earlier failure.
  report_.reason = check.reason;
  if (check.result == PressResult::not_counted) {
    ++report_.not_counted_in_a_row;
  } else if (check.result == PressResult::counted) {
    report_.not_counted_in_a_row = 0;
  }
}

void PresenceReportBoard::record_skip(PressResult why) {
  std::lock_guard lock(mutex_);
  report_.result = why;
}

void PresenceReportBoard::record_quiet(std::optional<std::chrono::milliseconds> since_input) {
  std::lock_guard lock(mutex_);
  report_.since_input = since_input;
}

PresenceReport PresenceReportBoard::snapshot() const {
  std::lock_guard lock(mutex_);
  return report_;
}

}  // namespace nodvane
