#pragma once

// The latest press and its verdict, for the page. The presence thread writes it and the page's
// command reads it on the main thread, under a lock of the report's own that neither side holds
// for more than a copy. Only the latest press is kept, so it cannot grow.

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "core/presence/press_check.hpp"

namespace nodvane {

struct PresenceReport {
  std::optional<std::string> route;                    // how the latest press was posted
  std::optional<std::chrono::nanoseconds> pressed_at;  // on the monotonic clock
  std::optional<PressResult> result;                   // none until the first verdict
  unsigned not_counted_in_a_row = 0;
  std::optional<std::string> reason;
  // The time since the session's last input at the latest reading; none before the first
  // reading, and after one that could not tell.
  std::optional<std::chrono::milliseconds> since_input;

  bool operator==(const PresenceReport&) const = default;
};

class PresenceReportBoard {
 public:
  void record_press(std::string route, std::chrono::nanoseconds pressed_at);
  // A verdict: "not counted" extends the run, "counted" ends it, the others leave it as it is.
  void record_check(const PressCheck& check);
  // A due press held back ("not needed", "locked"): the result says so, while the run and the
  // reason stay those of the presses made, which are what the person may have to act on.
  void record_skip(PressResult why);
  void record_quiet(std::optional<std::chrono::milliseconds> since_input);
  PresenceReport snapshot() const;

 private:
  mutable std::mutex mutex_;
  PresenceReport report_;
};

}  // namespace nodvane
