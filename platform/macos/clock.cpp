// The macOS monotonic clock: CLOCK_UPTIME_RAW, which stands still while the computer sleeps
// (macOS 10.12 or later for clock_gettime). The local time is core/ports/local_now.cpp.

#include "core/ports/platform.hpp"
#include "core/ports/posix_clock.hpp"

namespace nodvane::platform {

std::chrono::nanoseconds monotonic_now() {
  return posix_clock_now(CLOCK_UPTIME_RAW);
}

}  // namespace nodvane::platform
