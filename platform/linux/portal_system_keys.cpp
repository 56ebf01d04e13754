#include "platform/linux/portal_system_keys.hpp"

#include <array>
#include <variant>

namespace nodvane::platform {
namespace {

// Kept in step with the keymap by a test that compiles it and reads each sendable key's keysym.
constexpr std::array kSystemKeys{
    // <FK13> is XF86Tools, which GNOME binds to opening its Settings.
    PortalSystemKey{NamedKey::F13,
                    "F13 is the Tools key on this desktop, which opens its settings; choose "
                    "another key"},
    // <FK20> is XF86AudioMicMute: every press would turn the microphone on or off.
    PortalSystemKey{NamedKey::F20,
                    "F20 is the microphone mute key on this desktop; choose another key"},
};

}  // namespace

std::span<const PortalSystemKey> portal_system_keys() {
  return kSystemKeys;
}

std::optional<std::string_view> portal_refusal(const SynthKey& key) {
  const auto* named = std::get_if<NamedKey>(&key.value);
  if (named == nullptr) {
    return std::nullopt;
  }
  for (const PortalSystemKey& system_key : kSystemKeys) {
    if (system_key.key == *named) {
      return system_key.reason;
    }
  }
  return std::nullopt;
}

}  // namespace nodvane::platform
