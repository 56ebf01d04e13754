#pragma once

// Which version of ext_idle_notifier_v1 the idle watch binds. Version 2 adds a notification that
// follows the person's input alone: version 1's notification never goes idle while an idle
// inhibitor is held (a video or a call), so every press made then would be judged unknown. The
// generated code knows versions 1 and 2; a newer one offered is bound at 2.

#include <algorithm>
#include <cstdint>

namespace nodvane::platform {

// The first version with get_input_idle_notification.
inline constexpr std::uint32_t kExtIdleNotifierInputIdleSince = 2;

constexpr std::uint32_t ext_idle_notifier_version_to_bind(std::uint32_t offered) {
  return std::min(offered, kExtIdleNotifierInputIdleSince);
}

}  // namespace nodvane::platform
