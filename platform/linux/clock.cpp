// The Linux monotonic clock: CLOCK_MONOTONIC, which, unlike CLOCK_BOOTTIME, stands still while
// the computer is suspended. The local time is core/ports/local_now.cpp. Needs nothing beyond
// libc.

#include <time.h>

#include "core/ports/platform.hpp"

namespace nodvane::platform {

std::chrono::nanoseconds monotonic_now() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace nodvane::platform
