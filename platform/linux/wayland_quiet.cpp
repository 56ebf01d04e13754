/*
 * Turns off libwayland's client logging for the whole process; repeated or simultaneous calls
 * install the empty handler once.
 */
#include "platform/linux/wayland_quiet.hpp"

#include <wayland-client.h>

#include <cstdarg>
#include <mutex>

namespace nodvane::platform {
namespace {

void silent_log(const char*, va_list) {}

}  // namespace

void keep_libwayland_quiet() {
  static std::once_flag installed;
  std::call_once(installed, [] { wl_log_set_handler_client(&silent_log); });
}

}  // namespace nodvane::platform
