#pragma once

// The keymap that our virtual keyboard uploads. A Wayland virtual keyboard brings its own keymap
// instead of borrowing the desktop's, so every key we may press is put in it, bound to the keysym
// we mean: the named keys always (F15 is then a real F15, which the desktop's usual keymaps
// lack), and each character once it is first asked for. The compositor hands this keymap to the
// focused window as the keyboard's own.
//
// Key codes are the kernel's (evdev): the XKB keycode in the text is the kernel code plus 8, as
// in every keymap on Linux. Named keys sit on their usual kernel codes. Characters take the codes
// of the typing area (digits, letters, punctuation), one each, so that every code stays below the
// 255 that X clients under XWayland can still see; when all of them are taken the code used
// longest ago is given to the new character, never a code that is held down at the time.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/ports/key_synthesizer.hpp"
#include "core/support/result.hpp"

namespace nodvane::platform {

// The real modifier bits of an XKB keymap (their order is fixed by XKB), as the virtual
// keyboard's modifiers request takes them.
inline constexpr std::uint32_t kShiftModifier = 1U << 0;
inline constexpr std::uint32_t kControlModifier = 1U << 2;
inline constexpr std::uint32_t kMod1Modifier = 1U << 3;  // Alt (Option)
inline constexpr std::uint32_t kMod4Modifier = 1U << 6;  // Super (Command)

struct VirtualKey {
  std::uint32_t evdev_code = 0;
  std::uint32_t modifier = 0;  // the real modifier this key holds while down; 0 for other keys
};

class VirtualKeymap {
 public:
  // How many characters the keymap holds at once: the size of the typing area.
  static std::size_t character_capacity();

  struct Placement {
    VirtualKey key;
    bool keymap_changed = false;  // the text differs from before: it must be uploaded again
  };

  // The key that types `key`. A character not yet in the keymap is added to it (with the upper
  // case on the second level where the character has one, as on a real key); the codes in
  // `held` are never taken from the characters that have them.
  Result<Placement> place(const SynthKey& key, std::span<const std::uint32_t> held);

  // The whole keymap as XKB text (format XKB_V1), ending in a newline and no NUL.
  std::string text() const;

 private:
  struct CharacterSlot {
    std::uint32_t evdev_code;
    std::uint32_t lower_keysym;  // first level
    std::uint32_t upper_keysym;  // second level (with Shift); equal to lower when the same
    std::uint64_t last_used;
  };

  Result<Placement> place_character(std::uint32_t keysym, std::span<const std::uint32_t> held);

  std::vector<CharacterSlot> characters_;
  std::uint64_t uses_ = 0;
};

}  // namespace nodvane::platform
