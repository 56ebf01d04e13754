#pragma once

// The keys the core asks a backend to press, and the backend's side of pressing them.

#include <optional>
#include <string>
#include <variant>

#include "core/support/result.hpp"

namespace nodvane {

// The keys that have a name of their own. Everything else that can be typed is a character.
enum class NamedKey {
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  F13,
  F14,
  F15,
  F16,
  F17,
  F18,
  F19,
  F20,
  Option,
  Control,
  Command,
  Shift,
  Space,
  Return,
  Tab,
  Escape,
  Backspace,
  Up,
  Down,
  Left,
  Right,
};

// A key that a KeySynthesizer can post: a named key or one Unicode scalar value.
struct SynthKey {
  std::variant<NamedKey, char32_t> value;

  static SynthKey named(NamedKey key) { return SynthKey{key}; }
  static SynthKey character(char32_t scalar) { return SynthKey{scalar}; }

  bool operator==(const SynthKey&) const = default;
};

// Posts synthetic key events to whatever has the keyboard focus. Used by one thread only.
class KeySynthesizer {
 public:
  virtual ~KeySynthesizer() = default;
  virtual Status press(const SynthKey& key) = 0;
  virtual Status release(const SynthKey& key) = 0;
  // Key down, then key up, with no pause in between.
  virtual Status click(const SynthKey& key) = 0;

  // Why this route will not post `key` at all, as a text fit for the person: a key that the
  // desktop would take as a system action (a microphone toggle, a settings shortcut) rather than
  // as a plain key. The caller then posts nothing of that press, its modifiers included.
  virtual std::optional<std::string> refusal(const SynthKey& /*key*/) const { return std::nullopt; }
};

}  // namespace nodvane
