#include "platform/linux/x11_keysyms.hpp"

#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <type_traits>

namespace nodvane::platform {
namespace {

static_assert(static_cast<int>(NamedKey::F20) - static_cast<int>(NamedKey::F1) == XK_F20 - XK_F1,
              "F1 to F20 are consecutive in both enumerations");

unsigned long named_keysym(NamedKey key) {
  switch (key) {
    case NamedKey::Option:
      return XK_Alt_L;
    case NamedKey::Control:
      return XK_Control_L;
    case NamedKey::Command:
      return XK_Super_L;
    case NamedKey::Shift:
      return XK_Shift_L;
    case NamedKey::Space:
      return XK_space;
    case NamedKey::Return:
      return XK_Return;
    case NamedKey::Tab:
      return XK_Tab;
    case NamedKey::Escape:
      return XK_Escape;
    case NamedKey::Backspace:
      return XK_BackSpace;
    case NamedKey::Up:
      return XK_Up;
    case NamedKey::Down:
      return XK_Down;
    case NamedKey::Left:
      return XK_Left;
    case NamedKey::Right:
      return XK_Right;
    default:
      return XK_F1 +
             static_cast<unsigned long>(static_cast<int>(key) - static_cast<int>(NamedKey::F1));
  }
}

// Keyboard layouts name most characters by their legacy keysyms (Cyrillic_el, not U043B), so
// the character is translated with libxkbcommon's table rather than by arithmetic.
unsigned long character_keysym(char32_t scalar) {
  // Older libxkbcommon (Debian 12's 1.5) maps a surrogate half to a Unicode keysym, but it is no
  // character and no layout types it.
  if ((scalar >= 0xD800 && scalar <= 0xDFFF) || scalar > 0x10FFFF) {
    return 0;
  }
  return xkb_utf32_to_keysym(static_cast<std::uint32_t>(scalar));
}

}  // namespace

unsigned long x11_keysym(const SynthKey& key) {
  return std::visit(
      [](auto value) -> unsigned long {
        if constexpr (std::is_same_v<decltype(value), NamedKey>) {
          return named_keysym(value);
        } else {
          return character_keysym(value);
        }
      },
      key.value);
}

}  // namespace nodvane::platform
