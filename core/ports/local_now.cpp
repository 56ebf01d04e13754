// The local wall-clock time through localtime_r, for every backend: the C library's time zone
// functions are POSIX on Linux and macOS alike. Needs nothing beyond libc.

#include <time.h>

#include "core/ports/platform.hpp"

namespace nodvane::platform {

std::optional<LocalTime> local_now() {
  // The C library reads the zone once and keeps it: localtime_r alone need not notice that the
  // system's zone was changed (/etc/localtime replaced, a zone chosen in System Settings) or that
  // TZ changed. tzset() asks again (on glibc one stat, about 2 microseconds), so a change of zone
  // takes effect at the next tick without a restart. With TZ set to ":/etc/localtime" glibc sees
  // the same TZ text and keeps its cached rules; nothing here can help that.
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
