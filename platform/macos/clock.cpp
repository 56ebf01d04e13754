// The macOS monotonic clock: CLOCK_UPTIME_RAW, which stands still while the computer sleeps. The
// local time is core/ports/local_now.cpp. Needs nothing beyond libc (macOS 10.12 or later for
// clock_gettime).

#include <time.h>

#include "core/ports/platform.hpp"

namespace nodvane::platform {

std::chrono::nanoseconds monotonic_now() {
  timespec now{};
  ::clock_gettime(CLOCK_UPTIME_RAW, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace nodvane::platform
