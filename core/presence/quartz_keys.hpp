#pragma once

// What the macOS key synthesizer needs to know about keys, kept in portable code so that it is
// tested on every platform: the virtual key codes of the named keys (the kVK_ values of
// HIToolbox's Events.h), the Quartz event flags of the four modifiers (CGEventTypes.h), which
// flags each posted event carries, and how a character is found in a keyboard layout. The macOS
// backend checks these numbers against the SDK's own constants when it is compiled.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/ports/key_synthesizer.hpp"

namespace nodvane::quartz {

using KeyCode = std::uint16_t;     // CGKeyCode
using EventFlags = std::uint64_t;  // CGEventFlags

inline constexpr EventFlags kShiftFlag = 0x00020000;      // kCGEventFlagMaskShift
inline constexpr EventFlags kControlFlag = 0x00040000;    // kCGEventFlagMaskControl
inline constexpr EventFlags kAlternateFlag = 0x00080000;  // kCGEventFlagMaskAlternate (Option)
inline constexpr EventFlags kCommandFlag = 0x00100000;    // kCGEventFlagMaskCommand
inline constexpr EventFlags kModifierFlags =
    kShiftFlag | kControlFlag | kAlternateFlag | kCommandFlag;

// The virtual key code of a named key, independent of the keyboard layout. Constant, so that
// the macOS backend can compare every entry with the SDK's kVK_ constant at compile time.
constexpr KeyCode virtual_key_code(NamedKey key) {
  switch (key) {
    case NamedKey::F1:
      return 0x7A;
    case NamedKey::F2:
      return 0x78;
    case NamedKey::F3:
      return 0x63;
    case NamedKey::F4:
      return 0x76;
    case NamedKey::F5:
      return 0x60;
    case NamedKey::F6:
      return 0x61;
    case NamedKey::F7:
      return 0x62;
    case NamedKey::F8:
      return 0x64;
    case NamedKey::F9:
      return 0x65;
    case NamedKey::F10:
      return 0x6D;
    case NamedKey::F11:
      return 0x67;
    case NamedKey::F12:
      return 0x6F;
    case NamedKey::F13:
      return 0x69;
    case NamedKey::F14:
      return 0x6B;
    case NamedKey::F15:
      return 0x71;
    case NamedKey::F16:
      return 0x6A;
    case NamedKey::F17:
      return 0x40;
    case NamedKey::F18:
      return 0x4F;
    case NamedKey::F19:
      return 0x50;
    case NamedKey::F20:
      return 0x5A;
    case NamedKey::Option:
      return 0x3A;
    case NamedKey::Control:
      return 0x3B;
    case NamedKey::Command:
      return 0x37;
    case NamedKey::Shift:
      return 0x38;
    case NamedKey::Space:
      return 0x31;
    case NamedKey::Return:
      return 0x24;
    case NamedKey::Tab:
      return 0x30;
    case NamedKey::Escape:
      return 0x35;
    case NamedKey::Backspace:  // the key macOS labels Delete
      return 0x33;
    case NamedKey::Up:
      return 0x7E;
    case NamedKey::Down:
      return 0x7D;
    case NamedKey::Left:
      return 0x7B;
    case NamedKey::Right:
      return 0x7C;
  }
  // Unreachable for a valid enumerator; the switch has no default so that a new key without a
  // code is a compiler warning.
  return 0xFFFF;
}

// The flag that holding `key` sets on events: one of the four above for Shift, Control, Option
// and Command, 0 for every other key.
EventFlags modifier_flag(const SynthKey& key);

// The modifiers held down through one synthesizer. While a modifier is held every event carries
// its flag, from the modifier's own key-down on; its key-up and later events do not.
class HeldModifiers {
 public:
  // The modifier flags for an event of `key` (down or up), counting that event itself.
  EventFlags flags_for(const SynthKey& key, bool down) const;
  // Records that the event was posted.
  void record(const SynthKey& key, bool down);

 private:
  EventFlags held_ = 0;
};

// The flags to set on a new key event: its own flags other than the four modifiers (such as the
// function-key or keypad flag the system chose) kept, the modifiers replaced by `held`.
EventFlags with_modifiers(EventFlags event_flags, EventFlags held);

// What a keyboard layout types for a key code, without modifiers or with Shift; none when the
// layout cannot say. On macOS this is UCKeyTranslate over the current layout's data.
using LayoutLookup = std::function<std::optional<std::u16string>(KeyCode code, bool shift)>;

// The key code among 0-127 that types `character` on the layout: a key that types it without
// modifiers first (the key is posted without Shift), else one that types it with Shift. None
// when no key of the layout types it.
std::optional<KeyCode> key_code_for_character(char32_t character, const LayoutLookup& layout);

}  // namespace nodvane::quartz
