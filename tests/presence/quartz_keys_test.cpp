// The macOS side of the key vocabulary, tested here because it is plain data and rules: the
// virtual key code of every named key, the modifier flags carried by each posted event, and the
// search of a keyboard layout for a character.

#include "core/presence/quartz_keys.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/presence/key_names.hpp"

namespace nodvane::quartz {
namespace {

// Every name of the vocabulary with the code that must finally reach the key events.
const std::map<std::string, KeyCode> kCodesByName = {
    {"F1", 122},     {"F2", 120},        {"F3", 99},     {"F4", 118},
    {"F5", 96},      {"F6", 97},         {"F7", 98},     {"F8", 100},
    {"F9", 101},     {"F10", 109},       {"F11", 103},   {"F12", 111},
    {"F13", 105},    {"F14", 107},       {"F15", 113},   {"F16", 106},
    {"F17", 64},     {"F18", 79},        {"F19", 80},    {"F20", 90},
    {"F05", 96},     {"F+5", 96},        {"Alt", 58},    {"Option", 58},
    {"Ctrl", 59},    {"Control", 59},    {"Meta", 55},   {"Cmd", 55},
    {"Command", 55}, {"Super", 55},      {"Win", 55},    {"Shift", 56},
    {" ", 49},       {"Space", 49},      {"Enter", 36},  {"Return", 36},
    {"Tab", 48},     {"Esc", 53},        {"Escape", 53}, {"Backspace", 51},
    {"Up", 126},     {"ArrowUp", 126},   {"Down", 125},  {"ArrowDown", 125},
    {"Left", 123},   {"ArrowLeft", 123}, {"Right", 124}, {"ArrowRight", 124},
};

TEST(QuartzKeyCodes, EveryNameOfTheVocabularyReachesItsVirtualKeyCode) {
  for (const auto& [name, code] : kCodesByName) {
    SCOPED_TRACE(name);
    const std::optional<SynthKey> key = parse_key_name(name);
    ASSERT_TRUE(key.has_value());
    const auto* named = std::get_if<NamedKey>(&key->value);
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(virtual_key_code(*named), code);
  }
  EXPECT_EQ(virtual_key_code(NamedKey::F15), 0x71);
}

TEST(QuartzKeyCodes, EveryNamedKeyHasACodeOfItsOwn) {
  // A copied line in the table would give two keys one code; a missing one the marker 0xFFFF.
  std::set<KeyCode> codes;
  for (int k = static_cast<int>(NamedKey::F1); k <= static_cast<int>(NamedKey::Right); ++k) {
    const KeyCode code = virtual_key_code(static_cast<NamedKey>(k));
    EXPECT_LT(code, 128) << "key " << k;
    EXPECT_TRUE(codes.insert(code).second) << "key " << k << " shares code " << code;
  }
}

SynthKey key(NamedKey named) {
  return SynthKey::named(named);
}

TEST(QuartzModifierFlags, OnlyTheFourModifiersHaveAFlag) {
  EXPECT_EQ(modifier_flag(key(NamedKey::Shift)), 0x00020000u);
  EXPECT_EQ(modifier_flag(key(NamedKey::Control)), 0x00040000u);
  EXPECT_EQ(modifier_flag(key(NamedKey::Option)), 0x00080000u);
  EXPECT_EQ(modifier_flag(key(NamedKey::Command)), 0x00100000u);
  for (const NamedKey other : {NamedKey::F15, NamedKey::Space, NamedKey::Tab, NamedKey::Up}) {
    EXPECT_EQ(modifier_flag(key(other)), 0u);
  }
  EXPECT_EQ(modifier_flag(SynthKey::character(U'k')), 0u);
}

struct PostedEvent {
  std::string what;
  EventFlags flags;
  bool operator==(const PostedEvent&) const = default;
};

void PrintTo(const PostedEvent& event, std::ostream* out) {
  *out << event.what << " 0x" << std::hex << event.flags;
}

// Plays one press sequence as the presence loop runs it and records the flags of every event.
class PressSequence {
 public:
  void down(const SynthKey& k, const std::string& name) { post(k, true, name + " down"); }
  void up(const SynthKey& k, const std::string& name) { post(k, false, name + " up"); }
  const std::vector<PostedEvent>& events() const { return events_; }

 private:
  void post(const SynthKey& k, bool is_down, std::string what) {
    events_.push_back({std::move(what), held_.flags_for(k, is_down)});
    held_.record(k, is_down);
  }
  HeldModifiers held_;
  std::vector<PostedEvent> events_;
};

TEST(QuartzModifierFlags, HeldModifiersMarkEveryEventFromTheirOwnKeyDownToTheirKeyUp) {
  // Meta and Shift around K: Command down, Shift down, K down and up, Shift up, Command up.
  PressSequence sequence;
  const SynthKey k = SynthKey::character(U'k');
  sequence.down(key(NamedKey::Command), "Command");
  sequence.down(key(NamedKey::Shift), "Shift");
  sequence.down(k, "k");
  sequence.up(k, "k");
  sequence.up(key(NamedKey::Shift), "Shift");
  sequence.up(key(NamedKey::Command), "Command");

  const EventFlags both = kCommandFlag | kShiftFlag;
  const std::vector<PostedEvent> expected = {
      {"Command down", kCommandFlag}, {"Shift down", both}, {"k down", both}, {"k up", both},
      {"Shift up", kCommandFlag},     {"Command up", 0},
  };
  EXPECT_EQ(sequence.events(), expected);
}

TEST(QuartzModifierFlags, KeysThatAreNoModifiersAddNoFlagWhenHeld) {
  // Any key can serve as a modifier; only the four real ones change the flags.
  PressSequence sequence;
  sequence.down(key(NamedKey::Control), "Control");
  sequence.down(key(NamedKey::Tab), "Tab");
  sequence.down(key(NamedKey::F15), "F15");
  sequence.up(key(NamedKey::F15), "F15");
  sequence.up(key(NamedKey::Tab), "Tab");
  sequence.up(key(NamedKey::Control), "Control");
  const std::vector<PostedEvent> expected = {
      {"Control down", kControlFlag}, {"Tab down", kControlFlag}, {"F15 down", kControlFlag},
      {"F15 up", kControlFlag},       {"Tab up", kControlFlag},   {"Control up", 0},
  };
  EXPECT_EQ(sequence.events(), expected);
}

TEST(QuartzModifierFlags, AfterACompleteSequenceNothingIsHeld) {
  PressSequence sequence;
  sequence.down(key(NamedKey::Option), "Option");
  sequence.up(key(NamedKey::Option), "Option");
  // A release of a modifier that was never pressed changes nothing either.
  sequence.up(key(NamedKey::Shift), "Shift");
  sequence.down(key(NamedKey::F15), "F15");
  sequence.up(key(NamedKey::F15), "F15");
  EXPECT_EQ(sequence.events().back(), (PostedEvent{"F15 up", 0}));
  EXPECT_EQ(sequence.events()[2], (PostedEvent{"Shift up", 0}));
}

TEST(QuartzModifierFlags, TheEventsOwnOtherFlagsAreKept) {
  constexpr EventFlags kSecondaryFn = 0x00800000;   // the system marks function keys with it
  constexpr EventFlags kNonCoalesced = 0x00000100;  // and most events with this
  constexpr EventFlags kAlphaShift = 0x00010000;    // Caps Lock is not one of the four
  EXPECT_EQ(with_modifiers(kSecondaryFn | kNonCoalesced | kShiftFlag, kCommandFlag),
            kSecondaryFn | kNonCoalesced | kCommandFlag);
  EXPECT_EQ(with_modifiers(kAlphaShift | kControlFlag | kAlternateFlag, 0), kAlphaShift);
  // Only modifier bits are taken from what is held.
  EXPECT_EQ(with_modifiers(0, kSecondaryFn | kShiftFlag), kShiftFlag);
}

// A small layout: a US-like row of letters and digits, and a French-like number row where the
// digits need Shift while the keypad types them without.
std::optional<std::u16string> fake_layout(KeyCode code, bool shift) {
  static const std::map<KeyCode, std::pair<std::u16string, std::u16string>> keys = {
      {0x00, {u"q", u"Q"}},      {0x06, {u"w", u"W"}},
      {0x28, {u"k", u"K"}},      {0x12, {u"&", u"1"}},
      {0x13, {u"\u00E9", u"2"}}, {0x53, {u"1", u"1"}},
      {0x27, {u"\u00F9", u"%"}}, {0x2A, {u"\U0001F600", u"\U0001F600"}},
  };
  if (code == 0x7F) {
    return std::nullopt;  // a layout may have no answer for some codes
  }
  const auto found = keys.find(code);
  if (found == keys.end()) {
    return std::u16string();
  }
  return shift ? found->second.second : found->second.first;
}

TEST(QuartzCharacterLookup, FindsTheKeyThatTypesTheCharacter) {
  const struct {
    char32_t character;
    std::optional<KeyCode> code;
  } cases[] = {
      {U'k', 0x28},
      {U'q', 0x00},  // code 0 is a real key
      {U'\u00E9', 0x13},
      // The keypad types "1" without Shift; preferred to the number row, which needs Shift.
      {U'1', 0x53},
      // Only a shifted key types these: that key is used, and posted without Shift.
      {U'2', 0x13},
      {U'K', 0x28},
      {U'%', 0x27},
      // Beyond the basic plane: compared as its UTF-16 pair.
      {U'\U0001F600', 0x2A},
      // No key types it.
      {U'z', std::nullopt},
      {U'\u00C9', std::nullopt},
  };
  for (const auto& [character, code] : cases) {
    EXPECT_EQ(key_code_for_character(character, fake_layout), code)
        << "U+" << std::hex << static_cast<unsigned>(character);
  }
}

TEST(QuartzCharacterLookup, AsksOnlyForCodesZeroTo127UnshiftedFirst) {
  std::vector<std::pair<KeyCode, bool>> asked;
  const auto recording = [&asked](KeyCode code, bool shift) -> std::optional<std::u16string> {
    asked.emplace_back(code, shift);
    return std::nullopt;
  };
  EXPECT_EQ(key_code_for_character(U'x', recording), std::nullopt);
  ASSERT_EQ(asked.size(), 256u);
  EXPECT_EQ(asked.front(), std::make_pair(KeyCode{0}, false));
  EXPECT_EQ(asked[127], std::make_pair(KeyCode{127}, false));
  EXPECT_EQ(asked[128], std::make_pair(KeyCode{0}, true));
  EXPECT_EQ(asked.back(), std::make_pair(KeyCode{127}, true));
}

}  // namespace
}  // namespace nodvane::quartz
