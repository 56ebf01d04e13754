// The written forms of a Config: the settings file's indented text and the compact command form.

#include <gtest/gtest.h>

#include "core/settings/config_json.hpp"
#include "tests/settings/expected_default_key.hpp"

namespace nodvane {
namespace {

// Spells out the two written forms of a Config by hand and compares them with the writer's output,
// so member order, indentation and number format are all pinned. This helper supplies one day of
// the indented form; the last day takes no comma, as JSON allows none before the closing bracket.
// The final test also reads its output back, tying the writer to the text reader.
std::string default_day(bool enabled, bool last) {
  return std::string("    {\n      \"enabled\": ") + (enabled ? "true" : "false") +
         ",\n      \"start_hour\": 9,\n      \"start_min\": 0,\n      \"end_hour\": 17,\n"
         "      \"end_min\": 0\n    }" +
         (last ? "\n" : ",\n");
}

TEST(ConfigWriter, DefaultFileIsTheExpectedSixtyOneLinesWithoutFinalLineBreak) {
  std::string expected =
      "{\n"
      "  \"enabled\": false,\n"
      "  \"key\": {\n"
      "    \"key\": \"" +
      test::kExpectedDefaultKey +
      "\",\n"
      "    \"modifiers\": []\n"
      "  },\n"
      "  \"days\": [\n";
  for (int day = 0; day < 7; ++day) {
    // Indexes 0 to 4 are switched on and 5 and 6 off, unlike a lone default day, which is off;
    // index 6 is the last.
    expected += default_day(day < 5, day == 6);
  }
  expected +=
      "  ],\n"
      "  \"interval_secs\": 240,\n"
      "  \"open_on_startup\": false,\n"
      "  \"theme\": \"auto\"\n"
      "}";

  const std::string written = write_config_indented(Config{});
  EXPECT_EQ(written, expected);
  // Line breaks separate lines here, so 60 of them make 61 lines: 7 up to the opening of days, 7
  // for each of 7 days, and 5 after them.
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n') + 1, 61);
  EXPECT_NE(written.back(), '\n');
}

TEST(ConfigWriter, NonEmptyModifierListStandsOneNameToALine) {
  Config config;
  config.key.modifiers = {"Control", "Shift"};
  const std::string written = write_config_indented(config);
  // The match starts at the key member and runs to its closing brace, so it also checks the
  // indentation around the list; an empty list stays on one line as [].
  EXPECT_NE(written.find("  \"key\": {\n"
                         "    \"key\": \"" +
                         test::kExpectedDefaultKey +
                         "\",\n"
                         "    \"modifiers\": [\n"
                         "      \"Control\",\n"
                         "      \"Shift\"\n"
                         "    ]\n"
                         "  },\n"),
            std::string::npos)
      << written;
}

TEST(ConfigWriter, CompactFormHasNoWhitespace) {
  Config config;
  config.key.modifiers = {"Meta"};
  // The largest u64 must come out digit for digit, which a detour through a double would not give.
  config.interval_secs = 18446744073709551615ULL;
  EXPECT_EQ(
      write_config_compact(config),
      "{\"enabled\":false,\"key\":{\"key\":\"" + test::kExpectedDefaultKey +
          "\",\"modifiers\":[\"Meta\"]},\"days\":["
          "{\"enabled\":true,\"start_hour\":9,\"start_min\":0,\"end_hour\":17,\"end_min\":0},"
          "{\"enabled\":true,\"start_hour\":9,\"start_min\":0,\"end_hour\":17,\"end_min\":0},"
          "{\"enabled\":true,\"start_hour\":9,\"start_min\":0,\"end_hour\":17,\"end_min\":0},"
          "{\"enabled\":true,\"start_hour\":9,\"start_min\":0,\"end_hour\":17,\"end_min\":0},"
          "{\"enabled\":true,\"start_hour\":9,\"start_min\":0,\"end_hour\":17,\"end_min\":0},"
          "{\"enabled\":false,\"start_hour\":9,\"start_min\":0,\"end_hour\":17,\"end_min\":0},"
          "{\"enabled\":false,\"start_hour\":9,\"start_min\":0,\"end_hour\":17,\"end_min\":0}],"
          "\"interval_secs\":18446744073709551615,\"open_on_startup\":false,\"theme\":\"auto\"}");
}

TEST(ConfigWriter, TextsAreEscapedOnlyWhereJsonRequires) {
  Config config;
  // Two-character escapes where JSON has one, \u00XX in lower case otherwise; the solidus,
  // DEL and everything non-ASCII stay as they are.
  config.theme = std::string("\x01\x1f\b\t\n\f\r\"\\/\x7f") + "é日本";
  // A second non-ASCII text, in a nested member, shows that the rule is not special to theme.
  config.key.key = "ß";
  const std::string written = write_config_compact(config);
  EXPECT_NE(written.find(R"("theme":"\u0001\u001f\b\t\n\f\r\"\\/)"
                         "\x7f"
                         "é日本\""),
            std::string::npos)
      << written;
  EXPECT_NE(written.find("\"key\":\"ß\""), std::string::npos);

  // Reading the text back shows that the escapes stand for the original characters and that the
  // unescaped DEL is accepted by the reader.
  auto read_back = read_config_text(written);
  ASSERT_TRUE(read_back.ok()) << read_back.error().message;
  EXPECT_EQ(read_back.value(), config);
}

}  // namespace
}  // namespace nodvane
