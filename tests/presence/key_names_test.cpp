/*
 * Checks parse_key_name() against tables of names and the keys they must give. One parameterized
 * test compares the result with the expected optional, and three tables feed it: function key
 * numbers, fixed names and single characters. Where a name could fit more than one of these rules,
 * the rows also pin which one wins. A last test compares aliases with each other directly.
 */
#include "core/presence/key_names.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace nodvane {
namespace {

struct NameCase {
  std::string name;
  // Empty when the name must give no key.
  std::optional<SynthKey> expected;
};

// Both helpers return the optional itself, so table rows can put a key or std::nullopt in the same
// field.
std::optional<SynthKey> named(NamedKey key) {
  return SynthKey::named(key);
}
std::optional<SynthKey> character(char32_t scalar) {
  return SynthKey::character(scalar);
}

// GoogleTest finds this through the argument's namespace, so it must stay in the one that holds
// NameCase. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const NameCase& c, std::ostream* out) {
  *out << '"' << c.name << '"';
}

class ParseKeyName : public testing::TestWithParam<NameCase> {};

TEST_P(ParseKeyName, GivesTheKeyOfTheVocabulary) {
  EXPECT_EQ(parse_key_name(GetParam().name), GetParam().expected);
}

// Leading zeros and a single plus sign are accepted: "F+020" is F20. Numbers out of range and text
// that is no number both expect std::nullopt, so these rows pin the outcome and not the rule that
// led to it.
INSTANTIATE_TEST_SUITE_P(
    FunctionKeyNumbers, ParseKeyName,
    testing::Values(
        NameCase{"F1", named(NamedKey::F1)}, NameCase{"F12", named(NamedKey::F12)},
        NameCase{"F15", named(NamedKey::F15)}, NameCase{"F20", named(NamedKey::F20)},
        NameCase{"F05", named(NamedKey::F5)}, NameCase{"F0000000015", named(NamedKey::F15)},
        NameCase{"F+5", named(NamedKey::F5)}, NameCase{"F+020", named(NamedKey::F20)},
        // A number outside 1-20 decides: no key.
        NameCase{"F0", std::nullopt}, NameCase{"F00", std::nullopt}, NameCase{"F21", std::nullopt},
        NameCase{"F255", std::nullopt}, NameCase{"F+0", std::nullopt},
        // Not a number: later rules decide, none matches.
        NameCase{"F256", std::nullopt}, NameCase{"F1000", std::nullopt},
        NameCase{"Fn", std::nullopt}, NameCase{"F+", std::nullopt}, NameCase{"F-5", std::nullopt},
        NameCase{"F++5", std::nullopt}, NameCase{"F 5", std::nullopt},
        NameCase{"F5 ", std::nullopt}, NameCase{"f15", std::nullopt},
        // "F" alone has no number: it is a character.
        NameCase{"F", character(U'f')}));

// The table comes before the single-character rule: " " gives the named key Space, not the
// character U' '. Two spaces match neither and give nothing.
INSTANTIATE_TEST_SUITE_P(
    NameTable, ParseKeyName,
    testing::Values(
        NameCase{"Alt", named(NamedKey::Option)}, NameCase{"Option", named(NamedKey::Option)},
        NameCase{"Ctrl", named(NamedKey::Control)}, NameCase{"Control", named(NamedKey::Control)},
        NameCase{"Meta", named(NamedKey::Command)}, NameCase{"Cmd", named(NamedKey::Command)},
        NameCase{"Command", named(NamedKey::Command)}, NameCase{"Super", named(NamedKey::Command)},
        NameCase{"Win", named(NamedKey::Command)}, NameCase{"Shift", named(NamedKey::Shift)},
        NameCase{" ", named(NamedKey::Space)}, NameCase{"Space", named(NamedKey::Space)},
        NameCase{"Enter", named(NamedKey::Return)}, NameCase{"Return", named(NamedKey::Return)},
        NameCase{"Tab", named(NamedKey::Tab)}, NameCase{"Esc", named(NamedKey::Escape)},
        NameCase{"Escape", named(NamedKey::Escape)},
        NameCase{"Backspace", named(NamedKey::Backspace)}, NameCase{"Up", named(NamedKey::Up)},
        NameCase{"ArrowUp", named(NamedKey::Up)}, NameCase{"Down", named(NamedKey::Down)},
        NameCase{"ArrowDown", named(NamedKey::Down)}, NameCase{"Left", named(NamedKey::Left)},
        NameCase{"ArrowLeft", named(NamedKey::Left)}, NameCase{"Right", named(NamedKey::Right)},
        NameCase{"ArrowRight", named(NamedKey::Right)},
        // Matching is case-sensitive and exact.
        NameCase{"shift", std::nullopt}, NameCase{"ENTER", std::nullopt},
        NameCase{"escape", std::nullopt}, NameCase{"CTRL", std::nullopt},
        NameCase{"Shift ", std::nullopt}, NameCase{"  ", std::nullopt},
        // Names the page can record that press nothing.
        NameCase{"Delete", std::nullopt}, NameCase{"Home", std::nullopt},
        NameCase{"End", std::nullopt}, NameCase{"PageUp", std::nullopt},
        NameCase{"PageDown", std::nullopt}, NameCase{"CapsLock", std::nullopt}));

INSTANTIATE_TEST_SUITE_P(
    SingleCharacters, ParseKeyName,
    testing::Values(NameCase{"A", character(U'a')}, NameCase{"a", character(U'a')},
                    NameCase{"Z", character(U'z')}, NameCase{"K", character(U'k')},
                    NameCase{"7", character(U'7')}, NameCase{"@", character(U'@')},
                    NameCase{"[", character(U'[')}, NameCase{"\t", character(U'\t')},
                    // Only the ASCII capitals are lowered.
                    NameCase{"\u00e9", character(U'\u00e9')},          // é
                    NameCase{"\u00c9", character(U'\u00c9')},          // É
                    NameCase{"\u20ac", character(U'\u20ac')},          // € (3 bytes)
                    NameCase{"\U0001F600", character(U'\U0001F600')},  // 4 bytes
                    // Two characters, or no character at all.
                    NameCase{"", std::nullopt}, NameCase{"ab", std::nullopt},
                    NameCase{"\u00e9\u00e9", std::nullopt}, NameCase{"e\u0301", std::nullopt},
                    // Malformed UTF-8 is no character.
                    NameCase{"\xC3", std::nullopt}, NameCase{"\x80", std::nullopt},
                    NameCase{"\xC0\xAF", std::nullopt},          // overlong "/"
                    NameCase{"\xED\xA0\x80", std::nullopt},      // a surrogate
                    NameCase{"\xF4\x90\x80\x80", std::nullopt},  // above U+10FFFF
                    NameCase{"\xFF", std::nullopt}));

TEST(ParseKeyNameAliases, AliasesGiveTheSameKey) {
  // Equality alone would also hold if both names gave no key; the NameTable rows are what pin the
  // actual keys.
  EXPECT_EQ(parse_key_name("Control"), parse_key_name("Ctrl"));
  EXPECT_EQ(parse_key_name("Alt"), parse_key_name("Option"));
  for (const char* name : {"Win", "Super", "Cmd", "Command"}) {
    EXPECT_EQ(parse_key_name(name), parse_key_name("Meta")) << name;
  }
  EXPECT_EQ(parse_key_name(" "), parse_key_name("Space"));
}

}  // namespace
}  // namespace nodvane
