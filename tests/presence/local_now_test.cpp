#include <time.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "core/ports/platform.hpp"

// The local time every backend reads (core/ports/local_now.cpp), on whichever system the tests run.
namespace nodvane::platform {
namespace {

std::optional<LocalTime> local_now_in(const char* zone) {
  setenv("TZ", zone, 1);
  return local_now();
}

// A running program must follow a change of zone without a restart; glibc's localtime_r alone
// keeps the zone it read first.
TEST(LocalNow, FollowsAChangeOfTheTimeZone) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    const auto utc = local_now_in("UTC0");
    const auto india = local_now_in("IST-5:30");
    const auto utc_again = local_now_in("UTC0");
    ASSERT_TRUE(utc && india && utc_again);
    if (utc->minute_of_day != utc_again->minute_of_day) {
      continue;  // a minute turned over in between; read again
    }
    const unsigned utc_week_minute = utc->weekday_from_monday * 1440 + utc->minute_of_day;
    const unsigned india_week_minute = india->weekday_from_monday * 1440 + india->minute_of_day;
    EXPECT_EQ((india_week_minute + 7 * 1440 - utc_week_minute) % (7 * 1440), 330u);
    EXPECT_LT(utc->weekday_from_monday, 7u);
    EXPECT_LT(utc->minute_of_day, 1440u);
    unsetenv("TZ");
    return;
  }
  unsetenv("TZ");
  FAIL() << "the minute kept turning over";
}

TEST(LocalNow, CountsWeekdaysFromMonday) {
  setenv("TZ", "UTC0", 1);
  const time_t now = time(nullptr);
  const auto local = local_now();
  unsetenv("TZ");
  ASSERT_TRUE(local);
  tm utc{};
  gmtime_r(&now, &utc);
  // Sunday is 0 for the C library and 6 here; allow for a midnight passing in between.
  const unsigned expected = static_cast<unsigned>((utc.tm_wday + 6) % 7);
  EXPECT_TRUE(local->weekday_from_monday == expected ||
              local->weekday_from_monday == (expected + 1) % 7);
}

}  // namespace
}  // namespace nodvane::platform
