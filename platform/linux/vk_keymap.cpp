#include "platform/linux/vk_keymap.hpp"

#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <optional>

#include "platform/linux/evdev_keys.hpp"
#include "platform/linux/x11_keysyms.hpp"

namespace nodvane::platform {
namespace {

// The kernel codes of the typing area, which no named key uses: the codes characters are put on.
constexpr auto kCharacterCodes = [] {
  std::array<std::uint32_t, (KEY_EQUAL - KEY_1 + 1) + (KEY_RIGHTBRACE - KEY_Q + 1) +
                                (KEY_GRAVE - KEY_A + 1) + (KEY_SLASH - KEY_BACKSLASH + 1)>
      codes{};
  std::size_t next = 0;
  for (const auto& [first, last] :
       {std::pair{KEY_1, KEY_EQUAL}, std::pair{KEY_Q, KEY_RIGHTBRACE}, std::pair{KEY_A, KEY_GRAVE},
        std::pair{KEY_BACKSLASH, KEY_SLASH}}) {
    for (int code = first; code <= last; ++code) {
      codes[next++] = static_cast<std::uint32_t>(code);
    }
  }
  return codes;
}();

// Every named key, from the first to the last of the enumeration.
std::vector<NamedKey> all_named_keys() {
  std::vector<NamedKey> keys;
  for (int key = static_cast<int>(NamedKey::F1); key <= static_cast<int>(NamedKey::Right); ++key) {
    keys.push_back(static_cast<NamedKey>(key));
  }
  return keys;
}

std::uint32_t modifier_of(NamedKey key) {
  switch (key) {
    case NamedKey::Shift:
      return kShiftModifier;
    case NamedKey::Control:
      return kControlModifier;
    case NamedKey::Option:
      return kMod1Modifier;
    case NamedKey::Command:
      return kMod4Modifier;
    default:
      return 0;
  }
}

const char* modifier_name(std::uint32_t modifier) {
  switch (modifier) {
    case kShiftModifier:
      return "Shift";
    case kControlModifier:
      return "Control";
    case kMod1Modifier:
      return "Mod1";
    case kMod4Modifier:
      return "Mod4";
    default:
      return nullptr;
  }
}

std::uint32_t xkb_code(std::uint32_t evdev_code) {
  return evdev_code + 8;
}

// Key names of four characters, as X clients under XWayland still require.
std::string key_name(std::uint32_t evdev_code) {
  char name[16];
  std::snprintf(name, sizeof name, "<K%03u>", static_cast<unsigned>(xkb_code(evdev_code)));
  return name;
}

// Keysyms are written as numbers: every keysym has one, while some names are words that the XKB
// grammar reserves.
std::string keysym_text(std::uint32_t keysym) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(keysym));
  return text;
}

struct KeyLine {
  std::uint32_t lower;
  std::uint32_t upper;
  std::uint32_t modifier;
};

}  // namespace

std::size_t VirtualKeymap::character_capacity() {
  return kCharacterCodes.size();
}

Result<VirtualKeymap::Placement> VirtualKeymap::place(const SynthKey& key,
                                                      std::span<const std::uint32_t> held) {
  if (const auto* named = std::get_if<NamedKey>(&key.value)) {
    const std::optional<int> code = evdev_key_code(*named);
    if (!code) {
      return failure("the key has no kernel key code");
    }
    return Placement{VirtualKey{static_cast<std::uint32_t>(*code), modifier_of(*named)}, false};
  }
  const auto keysym = static_cast<std::uint32_t>(x11_keysym(key));
  if (keysym == XKB_KEY_NoSymbol) {
    return failure("the key has no keysym");
  }
  return place_character(keysym, held);
}

Result<VirtualKeymap::Placement> VirtualKeymap::place_character(
    std::uint32_t keysym, std::span<const std::uint32_t> held) {
  ++uses_;
  // Both cases of a letter share one key, as on a real keyboard: the first level types the lower
  // case, Shift the upper.
  const std::uint32_t lower = xkb_keysym_to_lower(keysym);
  const std::uint32_t upper = xkb_keysym_to_upper(keysym);
  for (CharacterSlot& slot : characters_) {
    if (slot.lower_keysym == lower && slot.upper_keysym == upper) {
      slot.last_used = uses_;
      return Placement{VirtualKey{slot.evdev_code, 0}, false};
    }
  }
  const CharacterSlot added{0, lower, upper, uses_};
  if (characters_.size() < kCharacterCodes.size()) {
    characters_.push_back(added);
    characters_.back().evdev_code = kCharacterCodes[characters_.size() - 1];
    return Placement{VirtualKey{characters_.back().evdev_code, 0}, true};
  }
  const auto is_held = [&held](const CharacterSlot& slot) {
    return std::find(held.begin(), held.end(), slot.evdev_code) != held.end();
  };
  CharacterSlot* oldest = nullptr;
  for (CharacterSlot& slot : characters_) {
    if (!is_held(slot) && (oldest == nullptr || slot.last_used < oldest->last_used)) {
      oldest = &slot;
    }
  }
  if (oldest == nullptr) {
    return failure("every key of the virtual keyboard is held down");
  }
  const std::uint32_t code = oldest->evdev_code;
  *oldest = added;
  oldest->evdev_code = code;
  return Placement{VirtualKey{code, 0}, true};
}

std::string VirtualKeymap::text() const {
  std::map<std::uint32_t, KeyLine> keys;  // by kernel code, so the text lists them in order
  for (const NamedKey named : all_named_keys()) {
    const std::optional<int> code = evdev_key_code(named);
    const auto keysym = static_cast<std::uint32_t>(x11_keysym(SynthKey::named(named)));
    if (code && keysym != XKB_KEY_NoSymbol) {
      keys[static_cast<std::uint32_t>(*code)] = KeyLine{keysym, keysym, modifier_of(named)};
    }
  }
  for (const CharacterSlot& slot : characters_) {
    keys[slot.evdev_code] = KeyLine{slot.lower_keysym, slot.upper_keysym, 0};
  }

  std::string text;
  text += "xkb_keymap {\n";
  text += "  xkb_keycodes \"nodvane\" {\n";
  text += "    minimum = 8;\n";
  text += "    maximum = 255;\n";
  for (const auto& [code, line] : keys) {
    text += "    " + key_name(code) + " = " + std::to_string(xkb_code(code)) + ";\n";
  }
  text += "  };\n";

  // One level for keys that type one thing; two for characters with an upper case, which Shift
  // and Caps Lock select.
  text += "  xkb_types \"nodvane\" {\n";
  text += "    type \"ONE_LEVEL\" {\n";
  text += "      modifiers = none;\n";
  text += "      level_name[Level1] = \"Any\";\n";
  text += "    };\n";
  text += "    type \"ALPHABETIC\" {\n";
  text += "      modifiers = Shift+Lock;\n";
  text += "      map[Shift] = Level2;\n";
  text += "      map[Lock] = Level2;\n";
  text += "      level_name[Level1] = \"Base\";\n";
  text += "      level_name[Level2] = \"Caps\";\n";
  text += "    };\n";
  text += "  };\n";

  // A modifier key sets its modifier while down (the keys' modifier_map says which), as the
  // desktop's own keymaps do.
  text += "  xkb_compat \"nodvane\" {\n";
  text += "    interpret Any+AnyOf(all) {\n";
  text += "      action = SetMods(modifiers=modMapMods,clearLocks);\n";
  text += "    };\n";
  text += "  };\n";

  text += "  xkb_symbols \"nodvane\" {\n";
  for (const auto& [code, line] : keys) {
    text += "    key " + key_name(code) + " { ";
    if (line.lower == line.upper) {
      text += "type = \"ONE_LEVEL\", symbols[Group1] = [ " + keysym_text(line.lower) + " ]";
    } else {
      text += "type = \"ALPHABETIC\", symbols[Group1] = [ " + keysym_text(line.lower) + ", " +
              keysym_text(line.upper) + " ]";
    }
    text += " };\n";
  }
  for (const auto& [code, line] : keys) {
    if (const char* modifier = modifier_name(line.modifier)) {
      text += "    modifier_map " + std::string(modifier) + " { " + key_name(code) + " };\n";
    }
  }
  text += "  };\n";
  text += "};\n";
  return text;
}

}  // namespace nodvane::platform
