/*
 * Checks which minutes of a day lie inside a DaySchedule. A table of windows feeds one
 * parameterized test, which asks within_schedule about the minutes on either side of each edge,
 * given as minutes since midnight. A separate test covers hours so large that the conversion to
 * minutes overflows. The function sees one day's window and a minute, so a window past midnight is
 * judged entirely within that same day.
 */
#include "core/presence/schedule_window.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace nodvane {
namespace {

// Takes enabled last so that most cases can omit it, while DaySchedule is filled by position and
// has it first.
DaySchedule window(std::uint32_t start_hour, std::uint32_t start_min, std::uint32_t end_hour,
                   std::uint32_t end_min, bool enabled = true) {
  return DaySchedule{enabled, start_hour, start_min, end_hour, end_min};
}

// Minutes since midnight, the unit within_schedule expects: at(23, 59) is 1439, the last minute of
// a day.
constexpr std::uint32_t at(std::uint32_t hour, std::uint32_t minute) {
  return hour * 60 + minute;
}

struct WindowCase {
  const char* what;
  DaySchedule day;
  // An empty list checks nothing, so a window that is always or never inside fills only the other
  // one.
  std::vector<std::uint32_t> inside;
  std::vector<std::uint32_t> outside;
};

class WithinSchedule : public testing::TestWithParam<WindowCase> {};

TEST_P(WithinSchedule, SaysWhichMinutesLieInside) {
  const WindowCase& c = GetParam();
  for (std::uint32_t minute : c.inside) {
    EXPECT_TRUE(within_schedule(c.day, minute)) << c.what << " at minute " << minute;
  }
  for (std::uint32_t minute : c.outside) {
    EXPECT_FALSE(within_schedule(c.day, minute)) << c.what << " at minute " << minute;
  }
}

// With start before end, a minute is inside from start up to but not including end. With start
// after end, as in 22:00 to 06:00 (1320 and 360), it is inside from 1320 on or before 360. An end
// of 24:00 is 1440, above every minute of the day, so 23:59 still counts. Being disabled overrides
// the all-day rule for equal times.
INSTANTIATE_TEST_SUITE_P(Windows, WithinSchedule,
                         testing::Values(WindowCase{"office hours, start inclusive, end exclusive",
                                                    window(9, 0, 17, 0),
                                                    {at(9, 0), at(12, 0), at(16, 59)},
                                                    {at(0, 0), at(8, 59), at(17, 0), at(23, 59)}},
                                         WindowCase{"equal start and end at midnight: all day",
                                                    window(0, 0, 0, 0),
                                                    {at(0, 0), at(12, 0), at(23, 59)},
                                                    {}},
                                         WindowCase{"equal start and end at 12:30: all day",
                                                    window(12, 30, 12, 30),
                                                    {at(0, 0), at(12, 29), at(12, 30), at(23, 59)},
                                                    {}},
                                         WindowCase{
                                             "past midnight: evening and morning of the same day",
                                             window(22, 0, 6, 0),
                                             {at(0, 0), at(5, 59), at(22, 0), at(23, 59)},
                                             {at(6, 0), at(12, 0), at(21, 59)}},
                                         WindowCase{"end 24:00 runs to the end of the day",
                                                    window(8, 0, 24, 0),
                                                    {at(8, 0), at(23, 59)},
                                                    {at(0, 0), at(7, 59)}},
                                         WindowCase{"values outside the clock are used as stored",
                                                    window(0, 90, 1, 45),  // 01:30 to 01:45
                                                    {at(1, 30), at(1, 44)},
                                                    {at(1, 29), at(1, 45)}},
                                         WindowCase{"disabled day: never inside",
                                                    window(9, 0, 17, 0, false),
                                                    {},
                                                    {at(0, 0), at(9, 0), at(12, 0), at(16, 59)}},
                                         WindowCase{"disabled all-day window: never inside",
                                                    window(0, 0, 0, 0, false),
                                                    {},
                                                    {at(0, 0), at(12, 0)}}));

// Pins the width of the arithmetic. In 64 bits the start would stay at 4294967340, after the end
// at 60, and the window would count as running past midnight.
TEST(WithinScheduleArithmetic, WrapsInUnsigned32Bits) {
  // 71582789 * 60 + 0 wraps to 4294967340 - 2^32 = 44: the window is 00:44 to 01:00.
  const DaySchedule day = window(71582789, 0, 1, 0);
  EXPECT_TRUE(within_schedule(day, 44));
  EXPECT_TRUE(within_schedule(day, 59));
  // The minute that tells the two widths apart: a window past midnight would include 43, since it
  // lies before 60.
  EXPECT_FALSE(within_schedule(day, 43));
  EXPECT_FALSE(within_schedule(day, 60));
}

}  // namespace
}  // namespace nodvane
