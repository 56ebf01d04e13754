#pragma once

// A POSIX clock's reading as time since its origin. Each backend's monotonic_now() reads through
// it the clock that stands still while the computer sleeps on its system. Needs nothing beyond
// libc.

#include <time.h>

#include <chrono>

namespace nodvane::platform {

inline std::chrono::nanoseconds posix_clock_now(clockid_t clock) {
  timespec now{};
  ::clock_gettime(clock, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace nodvane::platform
