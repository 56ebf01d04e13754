#pragma once

// The named keys the portal route will not send. The portal takes kernel key codes, which the
// desktop reads through its own keymap; in the default one (rules evdev, model pc105) some of the
// keys a person can record are bound to system actions there, not plain keys. The X11 and
// virtual-keyboard routes send these keys by their own keysyms and are not affected.

#include <optional>
#include <span>
#include <string_view>

#include "core/ports/key_synthesizer.hpp"

namespace nodvane::platform {

struct PortalSystemKey {
  NamedKey key;
  std::string_view reason;  // shown to the person as it is
};

// Every refused key, once.
std::span<const PortalSystemKey> portal_system_keys();

// Why the portal route refuses `key`, or nothing for a key it sends. Characters go as keysyms and
// are never refused.
std::optional<std::string_view> portal_refusal(const SynthKey& key);

}  // namespace nodvane::platform
