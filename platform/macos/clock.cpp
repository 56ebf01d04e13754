// macOS clocks: CLOCK_UPTIME_RAW, which stands still while the computer sleeps, and the local
// wall-clock time through localtime_r. Needs nothing beyond libc (macOS 10.12 or later for
// clock_gettime).

#include <time.h>

#include "core/ports/platform.hpp"

namespace nodvane::platform {

std::chrono::nanoseconds monotonic_now() {
  timespec now{};
  ::clock_gettime(CLOCK_UPTIME_RAW, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

std::optional<LocalTime> local_now() {
  // localtime_r is not required to notice a change of the system's zone; tzset() asks again, so
  // a zone chosen in System Settings applies from the next tick on without a restart.
  ::tzset();
  const time_t now = ::time(nullptr);
  if (now == static_cast<time_t>(-1)) {
    return std::nullopt;
  }
  tm local{};
  if (::localtime_r(&now, &local) == nullptr) {
    return std::nullopt;
  }
  return LocalTime{static_cast<unsigned>((local.tm_wday + 6) % 7),
                   static_cast<unsigned>(local.tm_hour * 60 + local.tm_min)};
}

}  // namespace nodvane::platform
