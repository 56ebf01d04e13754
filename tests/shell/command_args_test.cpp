// Reading one of the page's calls: the name, and the arguments or why the page could not send
// them. Arguments nested too deeply are refused while parsing, without recursion.

#include "core/shell/command_args.hpp"

#include <gtest/gtest.h>

#include <string>

namespace nodvane {
namespace {

using json = nlohmann::json;

// Writes `open` and then `close`, each `levels` times, with nothing between: `nested("[", "]", 2)`
// gives `[[]]`. With an object opener such as `{"a":` the innermost value is missing and the
// caller has to insert it.
std::string nested(const std::string& open, const std::string& close, std::size_t levels) {
  std::string text;
  for (std::size_t i = 0; i < levels; ++i) {
    text += open;
  }
  for (std::size_t i = 0; i < levels; ++i) {
    text += close;
  }
  return text;
}

// Pastes `args` in as raw text, so it must be JSON already. Broken or very deep text reaches the
// reader just as written.
std::string call_with_args(const std::string& args) {
  return R"({"cmd":"set_config","args":)" + args + "}";
}

constexpr const char* kTooDeep = "the arguments are nested deeper than 128 levels";

TEST(PageCallReading, ReadsNameAndArguments) {
  const std::string args =
      R"({"config": {"enabled": true, "days": [{}, {"end_min": 5}]}, "x": "é"})";
  const auto call = read_page_call(call_with_args(args));
  ASSERT_TRUE(call.has_value());
  EXPECT_EQ(call->name, "set_config");
  ASSERT_TRUE(call->args.ok()) << call->args.error().message;
  EXPECT_EQ(call->args.value(), json::parse(args));

  // A call without `args` counts as one with an empty object, not as a failure.
  const auto bare = read_page_call(R"({"cmd":"get_config"})");
  ASSERT_TRUE(bare && bare->args.ok());
  EXPECT_EQ(bare->args.value(), json::object());
}

TEST(PageCallReading, ArgumentsUpToTheReadersLimitArriveAndDeeperOnesAreRefused) {
  struct Case {
    std::string args;
    bool accepted;
  };
  // Levels are counted from the arguments' own outermost bracket; the call's object around them is
  // not included. So `{"config":` around 127 arrays makes 128 levels and passes, and around 128
  // arrays makes 129 and fails. The opener `{"a":` has 5 characters, so position 128 * 5 = 640 is
  // just after the last one, where the missing innermost value goes in.
  const Case cases[] = {
      {nested("[", "]", 128), true},
      {nested("[", "]", 129), false},
      {nested("{\"a\":", "}", 128).replace(128 * 5, 0, "1"), true},
      {nested("{\"a\":", "}", 129).replace(129 * 5, 0, "1"), false},
      {"{\"config\":" + nested("[", "]", 127) + "}", true},
      {"{\"config\":" + nested("[", "]", 128) + "}", false},
      // Far beyond any stack: refused while parsing, without recursion.
      {nested("[", "]", 1'000'000), false},
      // Brackets inside strings are text.
      {"[\"" + std::string(1000, '[') + "\"]", true},
  };
  for (const Case& c : cases) {
    // Cut to 80 characters, since the longest row has two million brackets.
    SCOPED_TRACE(c.args.substr(0, 80));
    const auto call = read_page_call(call_with_args(c.args));
    // Refused arguments still leave a readable call with its name; only `args` carries the error.
    ASSERT_TRUE(call.has_value());
    EXPECT_EQ(call->name, "set_config");
    if (c.accepted) {
      ASSERT_TRUE(call->args.ok()) << call->args.error().message;
      EXPECT_EQ(call->args.value(), json::parse(c.args));
    } else {
      ASSERT_FALSE(call->args.ok());
      EXPECT_EQ(call->args.error().message, kTooDeep);
    }
  }
}

// The limit holds for the arguments alone. The junk is 500 levels deep, yet the call and the
// `args` after it are read as usual.
TEST(PageCallReading, DeepMembersBesideTheArgumentsAreDroppedNotRefused) {
  const auto call = read_page_call(R"({"cmd":"get_config","junk":)" + nested("[", "]", 500) +
                                   R"(,"args":{"a":1}})");
  ASSERT_TRUE(call.has_value());
  ASSERT_TRUE(call->args.ok());
  EXPECT_EQ(call->args.value(), json({{"a", 1}}));
}

TEST(PageCallReading, ArgumentsTheScriptRefusedCarryTheReason) {
  // A `refused` member decides the outcome even when usable `args` stand beside it, as the last
  // row shows. "depth" gives the nesting message; "type", and a value that is not a string, give
  // the general one.
  const std::pair<const char*, std::string> cases[] = {
      {R"({"cmd":"set_config","refused":"depth"})", kTooDeep},
      {R"({"cmd":"set_config","refused":"type"})", std::string(kArgsNotJson)},
      {R"({"cmd":"set_config","refused":7,"args":{}})", std::string(kArgsNotJson)},
  };
  for (const auto& [text, reason] : cases) {
    SCOPED_TRACE(text);
    const auto call = read_page_call(text);
    ASSERT_TRUE(call.has_value());
    ASSERT_FALSE(call->args.ok());
    EXPECT_EQ(call->args.error().message, reason);
  }
}

// Covers broken JSON, JSON that is not an object, a `cmd` that is absent or not a string, and a
// lone surrogate. The last text is too deep and also lacks its closing brace: being no call at all
// outweighs the refusal for depth.
TEST(PageCallReading, TextThatIsNoCallIsNone) {
  for (const std::string& text :
       {std::string(""), std::string("{"), std::string("[]"), std::string(R"({"cmd":7})"),
        std::string(R"({"args":{}})"), std::string("\"\\ud800\""),
        R"({"cmd":"x","args":)" + nested("[", "]", 200)}) {
    SCOPED_TRACE(text.substr(0, 80));
    EXPECT_FALSE(read_page_call(text).has_value());
  }
}

}  // namespace
}  // namespace nodvane
