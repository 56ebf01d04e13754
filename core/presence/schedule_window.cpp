/*
 * Tests a minute of the day against one day's window, with both ends reduced to minutes since
 * midnight.
 */
#include "core/presence/schedule_window.hpp"

namespace nodvane {

bool within_schedule(const DaySchedule& day, std::uint32_t minute_of_day) {
  if (!day.enabled) {
    return false;
  }
  const std::uint32_t start = day.start_hour * 60u + day.start_min;
  const std::uint32_t end = day.end_hour * 60u + day.end_min;
  if (start == end) {
    return true;
  }
  if (start < end) {
    return start <= minute_of_day && minute_of_day < end;
  }
  // For 22:00-06:00, minutes from 1320 on and below 360 pass.
  return minute_of_day >= start || minute_of_day < end;
}

}  // namespace nodvane
