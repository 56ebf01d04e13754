// The Linux monotonic clock: CLOCK_MONOTONIC, which, unlike CLOCK_BOOTTIME, stands still while
// the computer is suspended. The local time is core/ports/local_now.cpp.

#include "core/ports/platform.hpp"
#include "core/ports/posix_clock.hpp"

namespace nodvane::platform {

std::chrono::nanoseconds monotonic_now() {
  return posix_clock_now(CLOCK_MONOTONIC);
}

}  // namespace nodvane::platform
