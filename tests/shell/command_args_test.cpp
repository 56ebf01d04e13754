// The page's arguments from their JSON text: nesting is refused before parsing, and whatever
// cannot be parsed is reported with one text.

#include "core/shell/command_args.hpp"

#include <gtest/gtest.h>

#include <string>

namespace nodvane {
namespace {

using json = nlohmann::json;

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

constexpr const char* kTooDeep = "the arguments are nested deeper than 128 levels";

TEST(CommandArgs, ParsesOrdinaryArguments) {
  const std::string text =
      R"({"config": {"enabled": true, "days": [{}, {"end_min": 5}]}, "x": "é"})";
  const platform::CommandArgs args = parse_command_args(text);
  ASSERT_TRUE(args.ok()) << args.error().message;
  EXPECT_EQ(args.value(), json::parse(text));
}

TEST(CommandArgs, NestingUpToTheReadersLimitIsAcceptedAndDeeperIsRefused) {
  struct Case {
    std::string text;
    bool accepted;
  };
  const Case cases[] = {
      {nested("[", "]", 128), true},
      {nested("[", "]", 129), false},
      {nested("{\"a\":", "}", 128).replace(128 * 5, 0, "1"), true},
      {nested("{\"a\":", "}", 129).replace(129 * 5, 0, "1"), false},
      {"{\"config\":" + nested("[", "]", 127) + "}", true},
      {"{\"config\":" + nested("[", "]", 128) + "}", false},
      // Far beyond any stack: refused at once, without recursion.
      {nested("[", "]", 2'000'000), false},
      {nested("[", "", 2'000'000), false},
      // Brackets inside strings are text, escaped quotes included.
      {"[\"" + std::string(1000, '[') + "\"]", true},
      {"[\"\\\"" + std::string(1000, '{') + "\"]", true},
      {"[\"\\\\\"," + nested("[", "]", 128) + "]", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 80));
    const platform::CommandArgs args = parse_command_args(c.text);
    if (c.accepted) {
      EXPECT_TRUE(args.ok()) << args.error().message;
    } else {
      ASSERT_FALSE(args.ok());
      EXPECT_EQ(args.error().message, kTooDeep);
    }
  }
}

TEST(CommandArgs, TextThatIsNotJsonIsReportedAsSuch) {
  for (const char* text : {"", "{", "[1,]", "\"\\ud800\"", "\"\xff\"", "1 2", "undefined"}) {
    SCOPED_TRACE(text);
    const platform::CommandArgs args = parse_command_args(text);
    ASSERT_FALSE(args.ok());
    EXPECT_EQ(args.error().message, kArgsNotJson);
  }
}

}  // namespace
}  // namespace nodvane
