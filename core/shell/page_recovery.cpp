/*
 * Counts recent abnormal ends in a sliding window and turns the count into reload or give up.
 */
#include "core/shell/page_recovery.hpp"

namespace nodvane {

PageRecoveryStep PageRecovery::page_stopped(std::chrono::nanoseconds now) {
  // An end exactly kSpan ago is outside "within the last minute".
  std::erase_if(stops_, [now](std::chrono::nanoseconds stop) { return now - stop >= kSpan; });
  stops_.push_back(now);
  if (stops_.size() > kStopsToGiveUp) {
    stops_.erase(stops_.begin());
  }
  // Ends at 0, 20 and 50 s give show_failure; at 0, 20 and 60 s the first has expired, leaving two
  // and a reload.
  return stops_.size() >= kStopsToGiveUp ? PageRecoveryStep::show_failure
                                         : PageRecoveryStep::reload;
}

std::string page_stopped_text(std::string_view program_name) {
  return "error while running " + std::string(program_name) + ": the page stopped " +
         std::to_string(PageRecovery::kStopsToGiveUp) + " times within a minute";
}

}  // namespace nodvane
