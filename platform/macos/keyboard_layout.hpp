#pragma once

#include <optional>

#include "core/presence/quartz_keys.hpp"

namespace nodvane::platform {

// The key code that types `character` on the current keyboard layout, or none. Callable from any
// thread: the layout is read on the main thread, where the Text Input Sources API must be used.
std::optional<quartz::KeyCode> current_layout_key_code(char32_t character);

}  // namespace nodvane::platform
