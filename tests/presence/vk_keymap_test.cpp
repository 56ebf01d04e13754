// The virtual keyboard's keymap, read back the way the compositor and the receiving window read
// it: compiled by libxkbcommon, with the key codes the keyboard sends (kernel code + 8).

#include "platform/linux/vk_keymap.hpp"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/linux/evdev_keys.hpp"
#include "platform/linux/x11_keysyms.hpp"
#include "tests/presence/fake_presence_world.hpp"

namespace nodvane::platform {
namespace {

struct ContextDeleter {
  void operator()(xkb_context* context) const { xkb_context_unref(context); }
};
struct KeymapDeleter {
  void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};
struct StateDeleter {
  void operator()(xkb_state* state) const { xkb_state_unref(state); }
};
using CompiledKeymap = std::unique_ptr<xkb_keymap, KeymapDeleter>;
using KeyState = std::unique_ptr<xkb_state, StateDeleter>;

// Compiled without the system's XKB files: the keymap must stand on its own, since the
// compositor and every client compile it wherever they run.
CompiledKeymap compile(const VirtualKeymap& keymap) {
  const std::unique_ptr<xkb_context, ContextDeleter> context(
      xkb_context_new(static_cast<xkb_context_flags>(XKB_CONTEXT_NO_DEFAULT_INCLUDES |
                                                     XKB_CONTEXT_NO_ENVIRONMENT_NAMES)));
  if (!context) {
    return nullptr;
  }
  return CompiledKeymap(xkb_keymap_new_from_string(context.get(), keymap.text().c_str(),
                                                   XKB_KEYMAP_FORMAT_TEXT_V1,
                                                   XKB_KEYMAP_COMPILE_NO_FLAGS));
}

xkb_keycode_t xkb_code(const VirtualKey& key) {
  return key.evdev_code + 8;
}

// The keysym the window sees for the key with these modifiers held, as a Wayland client works it
// out: from the modifiers event, not from the keys.
xkb_keysym_t keysym_with(xkb_keymap* keymap, const VirtualKey& key, std::uint32_t modifiers) {
  const KeyState state(xkb_state_new(keymap));
  xkb_state_update_mask(state.get(), modifiers, 0, 0, 0, 0, 0);
  return xkb_state_key_get_one_sym(state.get(), xkb_code(key));
}

std::set<std::uint32_t> named_key_codes() {
  std::set<std::uint32_t> codes;
  for (int index = static_cast<int>(NamedKey::F1); index <= static_cast<int>(NamedKey::Right);
       ++index) {
    codes.insert(static_cast<std::uint32_t>(*evdev_key_code(static_cast<NamedKey>(index))));
  }
  return codes;
}

VirtualKey placed(VirtualKeymap& keymap, const SynthKey& key,
                  std::vector<std::uint32_t> held = {}) {
  const Result<VirtualKeymap::Placement> placement = keymap.place(key, held);
  EXPECT_TRUE(placement.ok()) << testing_support::describe(key);
  return placement ? placement.value().key : VirtualKey{};
}

TEST(VirtualKeymap, EveryNamedKeyTypesItsKeysymOnItsKernelCode) {
  VirtualKeymap keymap;
  const CompiledKeymap compiled = compile(keymap);
  ASSERT_TRUE(compiled) << keymap.text();
  for (int index = static_cast<int>(NamedKey::F1); index <= static_cast<int>(NamedKey::Right);
       ++index) {
    const SynthKey key = SynthKey::named(static_cast<NamedKey>(index));
    const Result<VirtualKeymap::Placement> placement = keymap.place(key, {});
    ASSERT_TRUE(placement.ok()) << index;
    EXPECT_FALSE(placement.value().keymap_changed) << "named keys are always in the keymap";
    EXPECT_EQ(static_cast<int>(placement.value().key.evdev_code),
              evdev_key_code(static_cast<NamedKey>(index)))
        << index;
    EXPECT_EQ(keysym_with(compiled.get(), placement.value().key, 0), x11_keysym(key)) << index;
  }
}

struct ModifierCase {
  NamedKey key;
  std::uint32_t mask;
  const char* name;  // the real modifier the keymap binds the key to
};

void PrintTo(const ModifierCase& c, std::ostream* out) {
  *out << c.name;
}

class VirtualKeymapModifier : public testing::TestWithParam<ModifierCase> {};

// The key holds its modifier in the compositor's own reckoning (the keymap's modifier_map), and
// the mask sent with the modifiers request names that same modifier to the window.
TEST_P(VirtualKeymapModifier, IsARealModifierOfTheMaskSent) {
  const ModifierCase& modifier = GetParam();
  VirtualKeymap keymap;
  const CompiledKeymap compiled = compile(keymap);
  ASSERT_TRUE(compiled) << keymap.text();
  const VirtualKey key = placed(keymap, SynthKey::named(modifier.key));
  EXPECT_EQ(key.modifier, modifier.mask);

  const KeyState by_key(xkb_state_new(compiled.get()));
  xkb_state_update_key(by_key.get(), xkb_code(key), XKB_KEY_DOWN);
  EXPECT_EQ(xkb_state_serialize_mods(by_key.get(), XKB_STATE_MODS_DEPRESSED), modifier.mask);

  const KeyState by_mask(xkb_state_new(compiled.get()));
  xkb_state_update_mask(by_mask.get(), modifier.mask, 0, 0, 0, 0, 0);
  EXPECT_EQ(xkb_state_mod_name_is_active(by_mask.get(), modifier.name, XKB_STATE_MODS_EFFECTIVE),
            1);
}

INSTANTIATE_TEST_SUITE_P(
    Modifiers, VirtualKeymapModifier,
    testing::Values(ModifierCase{NamedKey::Shift, 1U << 0, XKB_MOD_NAME_SHIFT},
                    ModifierCase{NamedKey::Control, 1U << 2, XKB_MOD_NAME_CTRL},
                    ModifierCase{NamedKey::Option, 1U << 3, XKB_MOD_NAME_ALT},
                    ModifierCase{NamedKey::Command, 1U << 6, XKB_MOD_NAME_LOGO}));

TEST(VirtualKeymap, OtherKeysHoldNoModifier) {
  VirtualKeymap keymap;
  EXPECT_EQ(placed(keymap, SynthKey::named(NamedKey::F15)).modifier, 0U);
  EXPECT_EQ(placed(keymap, SynthKey::character(U'k')).modifier, 0U);
}

struct CharacterCase {
  char32_t character;
  xkb_keysym_t plain;    // without modifiers
  xkb_keysym_t shifted;  // with Shift
};

void PrintTo(const CharacterCase& c, std::ostream* out) {
  *out << testing_support::describe(SynthKey::character(c.character));
}

class VirtualKeymapCharacter : public testing::TestWithParam<CharacterCase> {};

// A character is added at its first use, on a code of the typing area that no named key uses,
// and types the keysym that layouts use for it; where it has an upper case, Shift gives that, as
// on a real key (the core asks for "K" as k with Shift).
TEST_P(VirtualKeymapCharacter, IsAddedWithItsKeysym) {
  const CharacterCase& character = GetParam();
  VirtualKeymap keymap;
  const Result<VirtualKeymap::Placement> first =
      keymap.place(SynthKey::character(character.character), {});
  ASSERT_TRUE(first.ok());
  EXPECT_TRUE(first.value().keymap_changed);
  const VirtualKey key = first.value().key;
  EXPECT_EQ(named_key_codes().count(key.evdev_code), 0U) << key.evdev_code;
  EXPECT_LE(xkb_code(key), 255U);

  const CompiledKeymap compiled = compile(keymap);
  ASSERT_TRUE(compiled) << keymap.text();
  EXPECT_EQ(keysym_with(compiled.get(), key, 0), character.plain);
  EXPECT_EQ(keysym_with(compiled.get(), key, kShiftModifier), character.shifted);

  const Result<VirtualKeymap::Placement> again =
      keymap.place(SynthKey::character(character.character), {});
  ASSERT_TRUE(again.ok());
  EXPECT_FALSE(again.value().keymap_changed);
  EXPECT_EQ(again.value().key.evdev_code, key.evdev_code);
}

INSTANTIATE_TEST_SUITE_P(
    Characters, VirtualKeymapCharacter,
    testing::Values(CharacterCase{U'k', XKB_KEY_k, XKB_KEY_K},
                    CharacterCase{U'\u043b', XKB_KEY_Cyrillic_el, XKB_KEY_Cyrillic_EL},
                    CharacterCase{U'\u041b', XKB_KEY_Cyrillic_el, XKB_KEY_Cyrillic_EL},
                    CharacterCase{U'7', XKB_KEY_7, XKB_KEY_7},
                    CharacterCase{U'\u20ac', XKB_KEY_EuroSign, XKB_KEY_EuroSign},
                    CharacterCase{U'\U0001F600', 0x0101f600, 0x0101f600}));

TEST(VirtualKeymap, BothCasesOfALetterShareOneKey) {
  VirtualKeymap keymap;
  const VirtualKey lower = placed(keymap, SynthKey::character(U'\u043b'));
  const Result<VirtualKeymap::Placement> upper = keymap.place(SynthKey::character(U'\u041b'), {});
  ASSERT_TRUE(upper.ok());
  EXPECT_FALSE(upper.value().keymap_changed);
  EXPECT_EQ(upper.value().key.evdev_code, lower.evdev_code);
}

TEST(VirtualKeymap, ADifferentCharacterGetsAnotherKey) {
  VirtualKeymap keymap;
  const VirtualKey first = placed(keymap, SynthKey::character(U'a'));
  const VirtualKey second = placed(keymap, SynthKey::character(U'b'));
  EXPECT_NE(first.evdev_code, second.evdev_code);
  const CompiledKeymap compiled = compile(keymap);
  ASSERT_TRUE(compiled) << keymap.text();
  EXPECT_EQ(keysym_with(compiled.get(), first, 0), XKB_KEY_a);
  EXPECT_EQ(keysym_with(compiled.get(), second, 0), XKB_KEY_b);
}

TEST(VirtualKeymap, AValueThatIsNoCharacterIsRefused) {
  VirtualKeymap keymap;
  EXPECT_FALSE(keymap.place(SynthKey::character(0x110000), {}).ok());
}

// Characters without a case, one code point each: CJK ideographs from U+4E00, whose keysyms are
// the Unicode ones.
SynthKey ideograph(std::size_t index) {
  return SynthKey::character(static_cast<char32_t>(0x4e00 + index));
}
xkb_keysym_t ideograph_keysym(std::size_t index) {
  return static_cast<xkb_keysym_t>(0x01004e00 + index);
}

// More characters than the typing area has keys: the keymap stays within it and still compiles,
// the one used longest ago gives its key to the newcomer, and a key that is held down is passed
// over.
TEST(VirtualKeymap, StaysBoundedAndNeverTakesAHeldKey) {
  VirtualKeymap keymap;
  const std::size_t capacity = VirtualKeymap::character_capacity();
  ASSERT_GE(capacity, 2U);
  std::vector<VirtualKey> keys;
  std::set<std::uint32_t> codes;
  for (std::size_t index = 0; index < capacity; ++index) {
    keys.push_back(placed(keymap, ideograph(index)));
    codes.insert(keys.back().evdev_code);
  }
  EXPECT_EQ(codes.size(), capacity) << "two characters share a key";

  // The oldest (index 0) is held, so the next oldest (index 1) makes room.
  const std::vector<std::uint32_t> held{keys[0].evdev_code};
  const Result<VirtualKeymap::Placement> newcomer = keymap.place(ideograph(capacity), held);
  ASSERT_TRUE(newcomer.ok());
  EXPECT_TRUE(newcomer.value().keymap_changed);
  EXPECT_EQ(newcomer.value().key.evdev_code, keys[1].evdev_code);

  const Result<VirtualKeymap::Placement> held_one = keymap.place(ideograph(0), held);
  ASSERT_TRUE(held_one.ok());
  EXPECT_FALSE(held_one.value().keymap_changed);
  EXPECT_EQ(held_one.value().key.evdev_code, keys[0].evdev_code);

  const CompiledKeymap compiled = compile(keymap);
  ASSERT_TRUE(compiled) << keymap.text();
  EXPECT_LE(xkb_keymap_max_keycode(compiled.get()), 255U);
  EXPECT_EQ(keysym_with(compiled.get(), newcomer.value().key, 0), ideograph_keysym(capacity));
  EXPECT_EQ(keysym_with(compiled.get(), keys[0], 0), ideograph_keysym(0));

  // The evicted character comes back on a key of its own, again within the typing area.
  const Result<VirtualKeymap::Placement> returning = keymap.place(ideograph(1), held);
  ASSERT_TRUE(returning.ok());
  EXPECT_TRUE(returning.value().keymap_changed);
  EXPECT_TRUE(codes.count(returning.value().key.evdev_code) == 1);
  EXPECT_NE(returning.value().key.evdev_code, keys[0].evdev_code);
}

}  // namespace
}  // namespace nodvane::platform
