// Linux clocks: CLOCK_MONOTONIC (which, unlike CLOCK_BOOTTIME, stands still while the computer
// is suspended) and the local wall-clock time through localtime_r. Needs nothing beyond libc.

#include <time.h>

#include "core/ports/platform.hpp"

namespace nodvane::platform {

std::chrono::nanoseconds monotonic_now() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

std::optional<LocalTime> local_now() {
  // glibc reads the zone once and keeps it: localtime_r alone never notices that /etc/localtime
  // was replaced or TZ changed. tzset() checks again (one stat, about 2 microseconds), so a change
  // of the system's zone takes effect at the next tick without a restart. With TZ set to
  // ":/etc/localtime" glibc sees the same TZ text and keeps its cached rules; nothing here can
  // help that.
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
