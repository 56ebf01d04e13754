// The macOS shell's answer to a quit: the person's quit ends the event loop, the system's (with a
// reason in the attribute or the parameter) ends the process now, and the attribute's reason wins.

#include "core/shell/quit_decision.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace nodvane {
namespace {

// The field is not there at all. Only when both fields are like this is the quit taken as the
// person's.
constexpr QuitReasonField kAbsent{};
constexpr QuitReasonField holding(std::uint32_t code) {
  return {true, code};
}
// There is a field, but its code of 0 gives no reason. It still proves that the system asked, and
// the other field may yet supply the reason.
constexpr QuitReasonField kUnreadable{true, 0};

struct Case {
  std::string name;
  QuitReasonField attribute;
  QuitReasonField parameter;
  QuitDecision expected;
};

const QuitDecision kPersonsQuit{QuitAnswer::end_event_loop, std::nullopt};
// An empty reason is a valid expectation: the system's quit is recognised even when its code could
// not be read.
QuitDecision system_quit(std::optional<std::uint32_t> reason) {
  return {QuitAnswer::quit_now, reason};
}

// The presence of either field decides the answer, and the codes decide only the reason. An
// unreadable attribute beside a restart code in the parameter gives quit_now with the parameter's
// code; an unreadable attribute alone gives quit_now with no reason.
const Case kCases[] = {
    {"no reason anywhere: the menu or the Dock", kAbsent, kAbsent, kPersonsQuit},
    {"logout in the attribute", holding(kQuitReasonLogOut), kAbsent,
     system_quit(kQuitReasonLogOut)},
    {"logout in the parameter alone", kAbsent, holding(kQuitReasonReallyLogOut),
     system_quit(kQuitReasonReallyLogOut)},
    {"restart in the parameter alone", kAbsent, holding(kQuitReasonRestart),
     system_quit(kQuitReasonRestart)},
    {"shutdown dialog in the attribute", holding(kQuitReasonShutDownDialog), kAbsent,
     system_quit(kQuitReasonShutDownDialog)},
    {"the attribute wins over the parameter", holding(kQuitReasonShutDown),
     holding(kQuitReasonLogOut), system_quit(kQuitReasonShutDown)},
    {"an unreadable attribute gives way to the parameter", kUnreadable,
     holding(kQuitReasonRestartDialog), system_quit(kQuitReasonRestartDialog)},
    {"an unreadable attribute alone is still the system's quit", kUnreadable, kAbsent,
     system_quit(std::nullopt)},
    {"an unreadable parameter alone is still the system's quit", kAbsent, kUnreadable,
     system_quit(std::nullopt)},
    {"a reason unknown here is still the system's quit", holding(four_char_code("zzzz")), kAbsent,
     system_quit(four_char_code("zzzz"))},
};

class QuitDecisions : public testing::TestWithParam<Case> {};

TEST_P(QuitDecisions, FollowTheReasonWhereverItStands) {
  const Case& c = GetParam();
  const QuitDecision decision = decide_quit(c.attribute, c.parameter);
  EXPECT_EQ(decision.answer, c.expected.answer) << c.name;
  EXPECT_EQ(decision.reason, c.expected.reason) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Table, QuitDecisions, testing::ValuesIn(kCases));

// The first character lands in the highest byte: "logo" is 0x6C, 0x6F, 0x67, 0x6F, read together
// as 0x6C6F676F. The byte order of the machine must not change this, as the codes are compared as
// numbers.
TEST(FourCharCode, SpellsTheCodeBigEndianAsAppleEventsDo) {
  // kAELogOut and kAEQuitReason as AERegistry.h gives their values.
  EXPECT_EQ(four_char_code("logo"), 0x6C6F676Fu);
  EXPECT_EQ(four_char_code("why?"), 0x7768793Fu);
}

}  // namespace
}  // namespace nodvane
