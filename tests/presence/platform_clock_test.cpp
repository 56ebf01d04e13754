/*
 * Checks monotonic_now() against direct reads of CLOCK_MONOTONIC.
 */
#include <time.h>

#include <gtest/gtest.h>

#include <chrono>

#include "core/ports/platform.hpp"

namespace nodvane::platform {
namespace {

std::chrono::nanoseconds read_monotonic_clock() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

TEST(MonotonicNow, ReadsTheClockThatStandsStillInSuspend) {
  // This clock never runs backwards, so a reading taken between two direct ones must lie between
  // them; equal values are allowed.
  const auto before = read_monotonic_clock();
  const auto reading = monotonic_now();
  const auto after = read_monotonic_clock();
  EXPECT_LE(before, reading);
  EXPECT_LE(reading, after);
}

}  // namespace
}  // namespace nodvane::platform
