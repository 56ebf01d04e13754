/*
 * Translates a named key into the kernel's code for it through one stateless switch, so calls may
 * come in any order and from any thread.
 */
#include "platform/linux/evdev_keys.hpp"

#include <linux/input-event-codes.h>

namespace nodvane::platform {

// The modifiers are the left-hand keys, as a person would press them. Option is Alt and Command
// is the Super ("Meta" to the kernel) key.
std::optional<int> evdev_key_code(NamedKey key) {
  // There is no default label, so a compiler that warns about unhandled enumerators can point at a
  // NamedKey added without a case here.
  switch (key) {
    case NamedKey::F1:
      return KEY_F1;
    case NamedKey::F2:
      return KEY_F2;
    case NamedKey::F3:
      return KEY_F3;
    case NamedKey::F4:
      return KEY_F4;
    case NamedKey::F5:
      return KEY_F5;
    case NamedKey::F6:
      return KEY_F6;
    case NamedKey::F7:
      return KEY_F7;
    case NamedKey::F8:
      return KEY_F8;
    case NamedKey::F9:
      return KEY_F9;
    case NamedKey::F10:
      return KEY_F10;
    // The kernel's function key codes are not one run: KEY_F10 is 68 but KEY_F11 is 87, and
    // KEY_F13 jumps again to 183. Adding an offset to KEY_F1 would therefore give wrong keys.
    case NamedKey::F11:
      return KEY_F11;
    case NamedKey::F12:
      return KEY_F12;
    case NamedKey::F13:
      return KEY_F13;
    case NamedKey::F14:
      return KEY_F14;
    case NamedKey::F15:
      return KEY_F15;
    case NamedKey::F16:
      return KEY_F16;
    case NamedKey::F17:
      return KEY_F17;
    case NamedKey::F18:
      return KEY_F18;
    case NamedKey::F19:
      return KEY_F19;
    case NamedKey::F20:
      return KEY_F20;
    case NamedKey::Option:
      return KEY_LEFTALT;
    case NamedKey::Control:
      return KEY_LEFTCTRL;
    case NamedKey::Command:
      return KEY_LEFTMETA;
    case NamedKey::Shift:
      return KEY_LEFTSHIFT;
    case NamedKey::Space:
      return KEY_SPACE;
    // The main Enter key; the keypad's has a separate code, KEY_KPENTER.
    case NamedKey::Return:
      return KEY_ENTER;
    case NamedKey::Tab:
      return KEY_TAB;
    case NamedKey::Escape:
      return KEY_ESC;
    case NamedKey::Backspace:
      return KEY_BACKSPACE;
    case NamedKey::Up:
      return KEY_UP;
    case NamedKey::Down:
      return KEY_DOWN;
    case NamedKey::Left:
      return KEY_LEFT;
    case NamedKey::Right:
      return KEY_RIGHT;
  }
  // Reached only by a value that matches no case; the caller gets an empty optional, not a code to
  // send.
  return std::nullopt;
}

}  // namespace nodvane::platform
