#pragma once

#include <cstdint>

#include "core/settings/config.hpp"

namespace nodvane {

// Whether a minute of the day (hour * 60 + minute) lies inside one day's window. The start is
// inclusive and the end exclusive; equal start and end mean the whole day; a start after the end
// means the window passes midnight and covers both the evening and the morning of that same day.
// The stored values are used as they are, in unsigned 32-bit arithmetic, without range checks,
// exactly as the page's own copy of this rule does.
bool within_schedule(const DaySchedule& day, std::uint32_t minute_of_day);

}  // namespace nodvane
