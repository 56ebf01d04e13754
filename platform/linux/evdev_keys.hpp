#pragma once

// The Linux kernel's key codes (linux/input-event-codes.h) of the named keys. The Wayland routes
// send keys by these codes: the RemoteDesktop portal takes them as they are, and a virtual
// keyboard's keymap is indexed by them plus 8, as every XKB keymap on Linux is.

#include <optional>

#include "core/ports/key_synthesizer.hpp"

namespace nodvane::platform {

std::optional<int> evdev_key_code(NamedKey key);

}  // namespace nodvane::platform
