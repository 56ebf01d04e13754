#pragma once

// What the window does when the process behind its page ends abnormally: a crash, the system's
// memory limit, or the host ending a page that stopped answering. The page is reloaded, so that a
// rare failure costs the person nothing. A page that keeps failing would be reloaded into the same
// failure again and again, so the third abnormal end within a minute gives up: the host then shows
// page_stopped_text in place of the page until the person asks for the page again.
//
// Portable: each host reports the ends it sees with the time of its monotonic clock
// (platform::monotonic_now), which makes the rule testable with times chosen by a test.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nodvane {

enum class PageRecoveryStep {
  reload,        // load the page again
  show_failure,  // leave it down and show page_stopped_text instead
};

class PageRecovery {
 public:
  // Ends counted together, and the sliding span they must fall within.
  static constexpr std::size_t kStopsToGiveUp = 3;
  static constexpr std::chrono::nanoseconds kSpan = std::chrono::seconds(60);

  // The page's process ended abnormally at `now` on the monotonic clock.
  PageRecoveryStep page_stopped(std::chrono::nanoseconds now);

  // The person asked for the page again (View › Reload): earlier ends no longer count.
  void reset() { stops_.clear(); }

 private:
  // The latest ends less than kSpan before the last one, oldest first; never more than
  // kStopsToGiveUp.
  std::vector<std::chrono::nanoseconds> stops_;
};

// The text shown in the window in place of a page that gave up, for the program `program_name`.
std::string page_stopped_text(std::string_view program_name);

}  // namespace nodvane
