#pragma once

#include <optional>
#include <string_view>

#include "core/ports/key_synthesizer.hpp"

namespace nodvane {

// The key a settings name stands for, or none. Pure and total: a name outside the vocabulary is
// not an error, it simply presses nothing.
//
// The rules apply in this order:
//   1. "F" followed by an unsigned 8-bit decimal number (optional "+", leading zeros allowed):
//      F1-F20 give function keys, any other number gives no key. Text that is no such number
//      (a letter, a lone sign, a value above 255) goes on to the next rule.
//   2. The fixed names ("Ctrl", "Return", "ArrowUp", ...), matched exactly and case-sensitively.
//   3. One Unicode character: that character, with only the ASCII capitals turned into lower
//      case (the page stores letter keys as capitals).
//   4. Anything else: no key.
std::optional<SynthKey> parse_key_name(std::string_view name);

}  // namespace nodvane
