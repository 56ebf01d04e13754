/*
 * Each name passes through up to three readings, and the first one that settles the matter wins.
 * parse_key_name asks read_function_key first, and its three-way answer either ends the search,
 * with or without a key, or lets the name go on to the fixed table and then to the UTF-8 decoder.
 * Nothing here keeps state, so the result depends on the text alone.
 */
#include "core/presence/key_names.hpp"

#include <array>
#include <cstdint>
#include <utility>

namespace nodvane {
namespace {

// NoKey ends the search while NotANumber lets it go on: "F21" is a number without a key and stops
// there, but "Fx" is still tried against the later rules.
enum class NumberRule { NotANumber, NoKey, Key };

// The key means something only when the rule is Key; the other results carry F1 as mere filler.
struct FunctionKeyReading {
  NumberRule rule;
  NamedKey key;
};

// Reads text as an unsigned 8-bit decimal number the way a strict integer parser does: one
// optional "+", then at least one digit, nothing else, value at most 255.
std::optional<unsigned> read_u8(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
  }
  if (text.empty()) {
    return std::nullopt;
  }
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Testing after every digit keeps the value at 2559 or less before it is refused, so a long
    // run of digits cannot overflow, while leading zeros still pass.
    if (value > 255) {
      return std::nullopt;
    }
  }
  return value;
}

FunctionKeyReading read_function_key(std::string_view name) {
  // A lone "F" must not stop here: it falls through to the character rule and becomes the letter
  // key "f".
  if (name.size() < 2 || name.front() != 'F') {
    return {NumberRule::NotANumber, NamedKey::F1};
  }
  const std::optional<unsigned> number = read_u8(name.substr(1));
  if (!number) {
    return {NumberRule::NotANumber, NamedKey::F1};
  }
  if (*number < 1 || *number > 20) {
    return {NumberRule::NoKey, NamedKey::F1};
  }
  // This arithmetic needs F1 to F20 to be consecutive, ascending enumerators of NamedKey: "F5"
  // gives F1 + 5 - 1, four places after F1.
  return {NumberRule::Key,
          static_cast<NamedKey>(static_cast<int>(NamedKey::F1) + static_cast<int>(*number) - 1)};
}

// The " " row matters because the table is searched before the character rule: without it a single
// space would give a character key instead of the named Space key.
constexpr std::array<std::pair<std::string_view, NamedKey>, 26> kNamedKeys{{
    {"Alt", NamedKey::Option},      {"Option", NamedKey::Option},
    {"Ctrl", NamedKey::Control},    {"Control", NamedKey::Control},
    {"Meta", NamedKey::Command},    {"Cmd", NamedKey::Command},
    {"Command", NamedKey::Command}, {"Super", NamedKey::Command},
    {"Win", NamedKey::Command},     {"Shift", NamedKey::Shift},
    {" ", NamedKey::Space},         {"Space", NamedKey::Space},
    {"Enter", NamedKey::Return},    {"Return", NamedKey::Return},
    {"Tab", NamedKey::Tab},         {"Esc", NamedKey::Escape},
    {"Escape", NamedKey::Escape},   {"Backspace", NamedKey::Backspace},
    {"Up", NamedKey::Up},           {"ArrowUp", NamedKey::Up},
    {"Down", NamedKey::Down},       {"ArrowDown", NamedKey::Down},
    {"Left", NamedKey::Left},       {"ArrowLeft", NamedKey::Left},
    {"Right", NamedKey::Right},     {"ArrowRight", NamedKey::Right},
}};

std::optional<NamedKey> lookup_name(std::string_view name) {
  for (const auto& [text, key] : kNamedKeys) {
    if (text == name) {
      return key;
    }
  }
  return std::nullopt;
}

// The one Unicode scalar value that the whole text encodes in UTF-8, or none when the text is
// empty, holds more than one character or is not well-formed UTF-8 (overlong forms and
// surrogates included).
std::optional<char32_t> single_scalar(std::string_view text) {
  if (text.empty() || text.size() > 4) {
    return std::nullopt;
  }
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(0);
  std::size_t length = 0;
  char32_t value = 0;
  // The lowest value that truly needs this many bytes. The bytes C0 80 decode to 0, which is below
  // 0x80, so that overlong form is refused at the end.
  char32_t smallest = 0;
  if (lead < 0x80) {
    length = 1;
    value = lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    value = lead & 0x1F;
    smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    value = lead & 0x0F;
    smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    value = lead & 0x07;
    smallest = 0x10000;
  } else {
    return std::nullopt;
  }
  // This must come before the loop, which reads up to length bytes; it also turns away text with a
  // second character.
  if (text.size() != length) {
    return std::nullopt;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) {
      return std::nullopt;
    }
    // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 3 * 64 + 41 = 233, which
    // is U+00E9.
    value = (value << 6) | (byte(i) & 0x3F);
  }
  if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::optional<SynthKey> parse_key_name(std::string_view name) {
  const FunctionKeyReading function_key = read_function_key(name);
  switch (function_key.rule) {
    case NumberRule::Key:
      return SynthKey::named(function_key.key);
    case NumberRule::NoKey:
      return std::nullopt;
    case NumberRule::NotANumber:
      break;
  }
  if (const std::optional<NamedKey> named = lookup_name(name)) {
    return SynthKey::named(*named);
  }
  if (const std::optional<char32_t> scalar = single_scalar(name)) {
    char32_t character = *scalar;
    if (character >= U'A' && character <= U'Z') {
      character = character - U'A' + U'a';
    }
    return SynthKey::character(character);
  }
  return std::nullopt;
}

}  // namespace nodvane
