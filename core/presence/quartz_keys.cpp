/*
 * Computes which modifier flags a posted key event carries, with flags_for previewing the mask
 * that record then stores, and searches a layout for the key that types a character.
 */
#include "core/presence/quartz_keys.hpp"

#include <variant>

namespace nodvane::quartz {
namespace {

std::u16string utf16(char32_t scalar) {
  if (scalar < 0x10000) {
    return std::u16string(1, static_cast<char16_t>(scalar));
  }
  // U+1F600 leaves offset 0xF600, which splits into the surrogate pair 0xD83D and 0xDE00.
  const char32_t offset = scalar - 0x10000;
  return {static_cast<char16_t>(0xD800 + (offset >> 10)),
          static_cast<char16_t>(0xDC00 + (offset & 0x3FF))};
}

}  // namespace

EventFlags modifier_flag(const SynthKey& key) {
  const auto* named = std::get_if<NamedKey>(&key.value);
  if (named == nullptr) {
    return 0;
  }
  switch (*named) {
    case NamedKey::Shift:
      return kShiftFlag;
    case NamedKey::Control:
      return kControlFlag;
    case NamedKey::Option:
      return kAlternateFlag;
    case NamedKey::Command:
      return kCommandFlag;
    default:
      return 0;
  }
}

EventFlags HeldModifiers::flags_for(const SynthKey& key, bool down) const {
  const EventFlags own = modifier_flag(key);
  // With Shift held, Command down gives both flags, and Shift up then leaves Command alone.
  return down ? held_ | own : held_ & ~own;
}

void HeldModifiers::record(const SynthKey& key, bool down) {
  held_ = flags_for(key, down);
}

EventFlags with_modifiers(EventFlags event_flags, EventFlags held) {
  return (event_flags & ~kModifierFlags) | (held & kModifierFlags);
}

std::optional<KeyCode> key_code_for_character(char32_t character, const LayoutLookup& layout) {
  const std::u16string wanted = utf16(character);
  // Finishing all unshifted codes first prevents a low code that needs Shift from winning over a
  // higher one that does not.
  for (const bool shift : {false, true}) {
    for (KeyCode code = 0; code < 128; ++code) {
      if (layout(code, shift) == wanted) {
        return code;
      }
    }
  }
  return std::nullopt;
}

}  // namespace nodvane::quartz
