#include "platform/linux/x11_keysyms.hpp"

#include <gtest/gtest.h>

#include "tests/presence/fake_presence_world.hpp"

namespace nodvane::platform {
namespace {

struct KeysymCase {
  SynthKey key;
  unsigned long keysym;
};

void PrintTo(const KeysymCase& c, std::ostream* out) {
  *out << testing_support::describe(c.key);
}

class X11Keysym : public testing::TestWithParam<KeysymCase> {};

TEST_P(X11Keysym, IsTheKeysymOfTheKey) {
  EXPECT_EQ(x11_keysym(GetParam().key), GetParam().keysym);
}

SynthKey named(NamedKey key) {
  return SynthKey::named(key);
}
SynthKey character(char32_t scalar) {
  return SynthKey::character(scalar);
}

// Values from X11/keysymdef.h.
INSTANTIATE_TEST_SUITE_P(
    NamedKeys, X11Keysym,
    testing::Values(
        KeysymCase{named(NamedKey::Option), 0xffe9},   // Alt_L
        KeysymCase{named(NamedKey::Control), 0xffe3},  // Control_L
        KeysymCase{named(NamedKey::Command), 0xffeb},  // Super_L
        KeysymCase{named(NamedKey::Shift), 0xffe1},    // Shift_L
        KeysymCase{named(NamedKey::F1), 0xffbe}, KeysymCase{named(NamedKey::F12), 0xffc9},
        KeysymCase{named(NamedKey::F13), 0xffca}, KeysymCase{named(NamedKey::F15), 0xffcc},
        KeysymCase{named(NamedKey::F20), 0xffd1}, KeysymCase{named(NamedKey::Space), 0x20},
        KeysymCase{named(NamedKey::Return), 0xff0d}, KeysymCase{named(NamedKey::Tab), 0xff09},
        KeysymCase{named(NamedKey::Escape), 0xff1b}, KeysymCase{named(NamedKey::Backspace), 0xff08},
        KeysymCase{named(NamedKey::Up), 0xff52}, KeysymCase{named(NamedKey::Down), 0xff54},
        KeysymCase{named(NamedKey::Left), 0xff51}, KeysymCase{named(NamedKey::Right), 0xff53}));

INSTANTIATE_TEST_SUITE_P(
    Characters, X11Keysym,
    testing::Values(
        // Printable Latin-1: the keysym is the code point.
        KeysymCase{character(U' '), 0x20}, KeysymCase{character(U'a'), 0x61},
        KeysymCase{character(U'7'), 0x37}, KeysymCase{character(U'~'), 0x7e},
        KeysymCase{character(0xa0), 0xa0}, KeysymCase{character(U'\u00e9'), 0xe9},
        KeysymCase{character(0xff), 0xff},
        // Characters with a legacy keysym get that one, which is what layouts bind.
        KeysymCase{character(U'\u043b'), 0x6cc},   // Cyrillic_el
        KeysymCase{character(U'\u041b'), 0x6ec},   // Cyrillic_EL
        KeysymCase{character(U'\u03b1'), 0x7e1},   // Greek_alpha
        KeysymCase{character(0x100), 0x3c0},       // Amacron
        KeysymCase{character(U'\u20ac'), 0x20ac},  // EuroSign
        // Control characters that are keys of their own.
        KeysymCase{character(U'\t'), 0xff09},  // Tab
        KeysymCase{character(0x7f), 0xffff},   // Delete
        // Everything else: the Unicode keysym range.
        KeysymCase{character(0x9f), 0x0100009f}, KeysymCase{character(U'\U0001F600'), 0x0101f600},
        // Values that are no character: NoSymbol.
        KeysymCase{character(0xd800), 0}, KeysymCase{character(0xdfff), 0},
        KeysymCase{character(0x110000), 0}));

}  // namespace
}  // namespace nodvane::platform
