// Both settings readers against one table: the settings file's text reader and the reader of an
// already parsed command argument.

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "core/settings/config_json.hpp"
#include "tests/settings/expected_default_key.hpp"

namespace nodvane {
namespace {

// Feeds JSON texts to two readers of Config and compares the outcome with either an expected
// record or an exact error message. Rows are built by accepts and rejects, and the table test runs
// each through the text reader, the value reader or both, as its Readers value says. The expected
// record is a default Config changed by the row's edit, so a row states only what differs from the
// defaults. Two further tests cover malformed text, which only the text reader sees, and the loss
// of unknown keys when a record is written again.
enum class Readers { Both, TextOnly, ValueOnly };

// The check function branches on expected_error alone and then calls expected_edit without testing
// it, so a row without an error must carry a callable edit.
struct ReaderCase {
  const char* name;
  Readers readers;
  std::string input;
  // Exactly one of the two: the expected record (as an edit of the default Config) or the
  // expected error message.
  std::function<void(Config&)> expected_edit;
  std::optional<std::string> expected_error;
};

// The edit runs on a fresh default Config, so it must set each member the input is expected to
// change; a member left out is thereby asserted to keep its default.
ReaderCase accepts(const char* name, std::string input, std::function<void(Config&)> edit,
                   Readers readers = Readers::Both) {
  return {name, readers, std::move(input), std::move(edit), std::nullopt};
}

// The message is compared in full, not searched for a fragment, so a change of wording in a reader
// fails the row. The null edit is never called, because the error is set.
ReaderCase rejects(const char* name, std::string input, std::string error,
                   Readers readers = Readers::Both) {
  return {name, readers, std::move(input), nullptr, std::move(error)};
}

// Builds a JSON array of seven copies, the only length the object form of days accepts:
// seven("{}") gives "[{},{},{},{},{},{},{}]". The comma goes before each entry but the first, so
// none trails. The entry is pasted in as raw JSON text.
std::string seven(const std::string& entry) {
  std::string out = "[";
  for (int i = 0; i < 7; ++i) {
    out += (i ? "," : "") + entry;
  }
  return out + "]";
}

// For inputs that must yield the plain default Config. A null function would not do, since check
// calls the edit and an empty std::function throws when called.
void no_change(Config&) {}

const std::vector<ReaderCase>& cases() {
  // Built once, on the first call, and kept until the program ends, so the reference handed out
  // stays valid.
  static const std::vector<ReaderCase> table = {
      // Absent members and unknown keys.
      accepts("empty object is the default", "{}", no_change),
      accepts("only enabled", R"({"enabled": true})", [](Config& c) { c.enabled = true; }),
      accepts("unknown keys are skipped whatever they hold",
              R"({"legacy": {"deep": [1, {"x": null}]}, "theme": "dark", "Theme": 5})",
              [](Config& c) { c.theme = "dark"; }),
      accepts("seven empty days are switched-off 09:00-17:00 days",
              R"({"days": )" + seven("{}") + "}", [](Config& c) { c.days.fill(DaySchedule{}); }),
      accepts("a day's absent members",
              R"({"days": )" + seven(R"({"enabled": true, "end_min": 30})") + "}",
              [](Config& c) {
                // The order is enabled, start_hour, start_min, end_hour, end_min. Only the first
                // and last were given, so 9, 0 and 17 are the defaults of a lone day and 17:00
                // becomes 17:30.
                c.days.fill(DaySchedule{true, 9, 0, 17, 30});
              }),
      accepts("no key gives the system's default key without modifiers", R"({"theme": "light"})",
              [](Config& c) {
                c.theme = "light";
                // Set explicitly although the input names no key, so the row checks the reader's
                // result against the tests' own constant and not just against whatever a default
                // Config holds.
                c.key = KeySpec{test::kExpectedDefaultKey, {}};
              }),
      // A file written before the default changed keeps the key it names.
      accepts("a stored F15 stays F15", R"({"key": {"key": "F15", "modifiers": []}})",
              [](Config& c) {
                c.key = KeySpec{"F15", {}};
              }),
      accepts(
          "whole record",
          R"({"enabled": true, "key": {"key": "k", "modifiers": ["Meta", "Shift", "Meta", "Hyper"]},
                  "days": )" +
              seven(
                  R"({"enabled": true, "start_hour": 22, "start_min": 0, "end_hour": 6, "end_min": 0})") +
              R"(, "interval_secs": 5, "open_on_startup": true, "theme": "system"})",
          [](Config& c) {
            c.enabled = true;
            // The list comes through as given: the second Meta is not merged, the order stays, and
            // no name is turned away. A reader that cleaned up the list would fail here.
            c.key = {"k", {"Meta", "Shift", "Meta", "Hyper"}};
            // 22:00 to 06:00 ends before it starts on the clock; the reader accepts that and does
            // not compare the two times.
            c.days.fill(DaySchedule{true, 22, 0, 6, 0});
            c.interval_secs = 5;
            c.open_on_startup = true;
            c.theme = "system";
          }),
      accepts("non-ASCII texts", R"({"theme": "日本語", "key": {"key": "é", "modifiers": ["Ω"]}})",
              [](Config& c) {
                // The input holds these characters as plain UTF-8, not as escapes, and they must
                // arrive byte for byte.
                c.theme = "日本語";
                c.key = {"é", {"Ω"}};
              }),
      accepts("escaped control characters", R"({"theme": "a\u0001\t\"\\\/"})",
              [](Config& c) { c.theme = "a\x01\t\"\\/"; }),

      // Integers: widths, no ranges.
      accepts("interval 0", R"({"interval_secs": 0})", [](Config& c) { c.interval_secs = 0; }),
      accepts("largest u64", R"({"interval_secs": 18446744073709551615})",
              [](Config& c) { c.interval_secs = 18446744073709551615ULL; }),
      accepts("hour 25 and largest u32",
              R"({"days": )" + seven(R"({"start_hour": 25, "end_min": 4294967295})") + "}",
              [](Config& c) {
                // Only the width of the type limits a value. Hour 25 passes although no clock
                // shows it, and 4294967295 is the last value that fits 32 bits; 4294967296 is
                // rejected in a row further down.
                c.days.fill(DaySchedule{false, 25, 0, 17, 4294967295U});
              }),
      rejects("negative u64", R"({"interval_secs": -1})",
              "invalid value: integer `-1`, expected u64"),
      rejects("negative u32", R"({"days": )" + seven(R"({"start_min": -5})") + "}",
              "invalid value: integer `-5`, expected u32"),
      rejects("u32 overflow", R"({"days": )" + seven(R"({"end_hour": 4294967296})") + "}",
              "invalid value: integer `4294967296`, expected u32"),
      // Digits without fraction or exponent are an integer however wide.
      rejects("u64 overflow", R"({"interval_secs": 18446744073709551616})",
              "invalid value: integer `18446744073709551616`, expected u64"),
      rejects("u32 overflow beyond 64 bits",
              R"({"days": )" + seven(R"({"start_min": 18446744073709551616})") + "}",
              "invalid value: integer `18446744073709551616`, expected u32"),
      rejects("negative beyond 64 bits", R"({"interval_secs": -9223372036854777856})",
              "invalid value: integer `-9223372036854777856`, expected u64"),
      rejects("wide integer where a boolean belongs", R"({"enabled": 18446744073709551616})",
              "invalid type: integer `18446744073709551616`, expected a boolean"),
      rejects("wide integer, digits kept", R"({"interval_secs": 18446744073709551617})",
              "invalid value: integer `18446744073709551617`, expected u64", Readers::TextOnly),
      rejects("wide number with a fraction", R"({"interval_secs": 18446744073709551616.0})",
              "invalid type: floating point `18446744073709551616.0`, expected u64",
              Readers::TextOnly),
      rejects("wide number with an exponent", R"({"interval_secs": 1e20})",
              "invalid type: floating point `1e+20`, expected u64", Readers::TextOnly),
      rejects("whole float", R"({"days": )" + seven(R"({"start_hour": 9.0})") + "}",
              "invalid type: floating point `9.0`, expected u32"),
      rejects("exponent", R"({"interval_secs": 9e0})",
              "invalid type: floating point `9.0`, expected u64"),
      rejects("fraction", R"({"interval_secs": 2.5})",
              "invalid type: floating point `2.5`, expected u64"),

      // Wrong types, with every description of the found value.
      rejects("theme null", R"({"theme": null})", "invalid type: null, expected a string"),
      rejects("enabled 1", R"({"enabled": 1})", "invalid type: integer `1`, expected a boolean"),
      rejects("enabled string", R"({"enabled": "yes"})",
              "invalid type: string \"yes\", expected a boolean"),
      rejects("string with a quote", R"({"open_on_startup": "a\"b"})",
              "invalid type: string \"a\\\"b\", expected a boolean"),
      rejects("open_on_startup sequence", R"({"open_on_startup": []})",
              "invalid type: sequence, expected a boolean"),
      rejects("enabled map", R"({"enabled": {}})", "invalid type: map, expected a boolean"),
      rejects("theme boolean", R"({"theme": false})",
              "invalid type: boolean `false`, expected a string"),
      rejects("interval boolean", R"({"interval_secs": true})",
              "invalid type: boolean `true`, expected u64"),
      rejects("key as string", R"({"key": "F15"})",
              "invalid type: string \"F15\", expected struct KeySpec"),
      rejects("modifiers as string", R"({"key": {"key": "A", "modifiers": "Shift"}})",
              "invalid type: string \"Shift\", expected a sequence"),
      rejects("modifier not a string", R"({"key": {"key": "A", "modifiers": ["Shift", 1]}})",
              "invalid type: integer `1`, expected a string"),
      rejects("days as map", R"({"days": {}})", "invalid type: map, expected an array of length 7"),
      rejects("day as number", R"({"days": [5]})",
              "invalid type: integer `5`, expected struct DaySchedule"),
      rejects("config as number", "5", "invalid type: integer `5`, expected struct Config"),
      rejects("config null", "null", "invalid type: null, expected struct Config"),
      rejects("config string", R"("x")", "invalid type: string \"x\", expected struct Config"),

      // KeySpec members are required.
      rejects("key without modifiers", R"({"key": {"key": "F15"}})", "missing field `modifiers`"),
      rejects("key without key", R"({"key": {"modifiers": []}})", "missing field `key`"),
      rejects("empty key is missing key first", R"({"key": {}})", "missing field `key`"),

      // Lengths.
      rejects("six days", R"({"days": )" + std::string("[{},{},{},{},{},{}]") + "}",
              "invalid length 6, expected an array of length 7"),
      rejects("no days", R"({"days": []})", "invalid length 0, expected an array of length 7"),
      rejects("eight days", R"({"days": [{},{},{},{},{},{},{},{}]})",
              "invalid length 8, expected fewer elements in array"),
      rejects("a bad day before the short length", R"({"days": [{}, {"enabled": 0}]})",
              "invalid type: integer `0`, expected a boolean"),

      // The array form of each record.
      accepts("config array, short", "[true]", [](Config& c) { c.enabled = true; }),
      accepts("empty config array", "[]", no_change),
      accepts("config array, full",
              R"([true, ["A", ["Shift"]], )" + seven("[true, 8, 30]") + R"(, 60, true, "dark"])",
              [](Config& c) {
                // In the array form position replaces the name: enabled, key, days, interval_secs,
                // open_on_startup, theme. Inserting or reordering members of the record therefore
                // changes what an array means.
                c.enabled = true;
                c.key = {"A", {"Shift"}};
                // Each day gives three of its five elements, "[true, 8, 30]", so the end keeps the
                // default 17:00. A short array is fine for a day and for the config, but not for a
                // key, whose two elements are both required.
                c.days.fill(DaySchedule{true, 8, 30, 17, 0});
                c.interval_secs = 60;
                c.open_on_startup = true;
                c.theme = "dark";
              }),
      rejects("config array too long",
              R"([true, ["A", []], )" + seven("[]") + R"(, 1, true, "x", 0])",
              "invalid length 7, expected fewer elements in array"),
      rejects("key array too short", R"({"key": ["A"]})",
              "invalid length 1, expected struct KeySpec with 2 elements"),
      rejects("key array empty", R"({"key": []})",
              "invalid length 0, expected struct KeySpec with 2 elements"),
      rejects("key array too long", R"({"key": ["A", [], 3]})",
              "invalid length 3, expected fewer elements in array"),
      rejects("day array too long", R"({"days": )" + seven("[true, 1, 2, 3, 4, 5]") + "}",
              "invalid length 6, expected fewer elements in array"),

      // Repeated keys: an error in the file, the last value for a parsed argument.
      rejects("repeated key in the file", R"({"enabled": true, "enabled": false})",
              "duplicate field `enabled`", Readers::TextOnly),
      accepts(
          "repeated key in an argument", R"({"enabled": true, "enabled": false, "theme": "x"})",
          [](Config& c) { c.theme = "x"; }, Readers::ValueOnly),
      rejects("repeated day member in the file",
              R"({"days": )" + seven(R"({"end_min": 1, "end_min": 2})") + "}",
              "duplicate field `end_min`", Readers::TextOnly),
      accepts("repeated unknown key", R"({"x": 1, "x": 2})", no_change),
      rejects("the file reports the first wrong member in document order",
              R"({"theme": 1, "enabled": 2})", "invalid type: integer `1`, expected a string",
              Readers::TextOnly),
      rejects("an argument reports the first wrong member in key order",
              R"({"theme": 1, "enabled": 2})", "invalid type: integer `2`, expected a boolean",
              Readers::ValueOnly),
      rejects("a wrong value before its repetition is reported as such",
              R"({"enabled": 1, "enabled": true})", "invalid type: integer `1`, expected a boolean",
              Readers::TextOnly),
  };
  return table;
}

// Turns either outcome into text for failure messages: the compact JSON of a record, or the error
// text after "error: ".
std::string describe(const Result<Config>& result) {
  return result ? write_config_compact(result.value()) : "error: " + result.error().message;
}

void check(const ReaderCase& test, const Result<Config>& result) {
  if (test.expected_error) {
    // A failed ASSERT returns from this function only, not from the calling test, so the table
    // goes on with the next reader and row. It also keeps the next line from asking a successful
    // result for its error.
    ASSERT_FALSE(result.ok()) << describe(result);
    EXPECT_EQ(result.error().message, *test.expected_error);
  } else {
    ASSERT_TRUE(result.ok()) << describe(result);
    // Starts from the defaults for each row, so edits cannot leak from one row into another.
    Config expected;
    test.expected_edit(expected);
    // Compares whole records, so a member that the reader changed without being told to is caught
    // as well.
    EXPECT_EQ(result.value(), expected) << describe(result);
  }
}

TEST(ConfigReaders, Table) {
  for (const ReaderCase& test : cases()) {
    SCOPED_TRACE(test.name);
    // Two exclusions instead of a match let a row marked Both enter both branches. Each branch has
    // its own trace, so a failure names the reader besides the row.
    if (test.readers != Readers::ValueOnly) {
      SCOPED_TRACE("text reader");
      check(test, read_config_text(test.input));
    }
    if (test.readers != Readers::TextOnly) {
      SCOPED_TRACE("value reader");
      // An integer too wide for 64 bits becomes a double here. 18446744073709551616 is 2^64 and
      // survives exactly, so that row can run on both readers; 18446744073709551617 rounds to the
      // same double and loses its last digit, so the row that expects it is TextOnly. The parser
      // also keeps just the last of repeated keys and sorts object keys, which explains the
      // ValueOnly rows.
      const auto parsed = nlohmann::json::parse(test.input, nullptr, /*allow_exceptions=*/false);
      // Parsing without exceptions reports bad JSON as a discarded value. A ValueOnly or Both row
      // must therefore be well-formed JSON, or the test stops here with the remaining rows not
      // run.
      ASSERT_FALSE(parsed.is_discarded());
      check(test, read_config_value(parsed));
    }
  }
}

// These inputs go to the text reader alone, since a value that is already parsed cannot be
// malformed. The exact wording is left open; the message need only contain "line ", the sign that
// it gives a position.
TEST(ConfigReaders, TextReaderRejectsWhatIsNotOneJsonValueWithPosition) {
  // The rows cover input that ends early, text around the value, bytes JSON does not count as
  // whitespace, syntax JSON lacks, broken characters inside strings, a number beyond the range of
  // a double, and 10000 nested arrays under a key that names no member, so skipped values must
  // obey a depth limit too.
  const std::vector<std::pair<const char*, std::string>> malformed = {
      {"empty", ""},
      {"whitespace only", " \n"},
      {"trailing characters", "{} x"},
      {"second value", "{}{}"},
      {"form feed is not whitespace", "\f{}"},
      {"no-break space is not whitespace", "\xC2\xA0{}"},
      {"byte-order mark", "\xEF\xBB\xBF{}"},
      {"unclosed", "{\"enabled\": true"},
      {"trailing comma", "{\"enabled\": true,}"},
      {"comment", "/* c */ {}"},
      {"single quotes", "{'enabled': true}"},
      {"invalid UTF-8 in a string", "{\"theme\": \"\xff\"}"},
      {"lone surrogate", R"({"theme": "\ud800"})"},
      {"number overflow", R"({"interval_secs": 1e400})"},
      {"deep nesting", "{\"x\": " + std::string(10000, '[') + std::string(10000, ']') + "}"},
  };
  for (const auto& [name, text] : malformed) {
    SCOPED_TRACE(name);
    const auto result = read_config_text(text);
    ASSERT_FALSE(result.ok()) << describe(result);
    // The deeply nested row must be rejected but need not report a position. The name is wrapped
    // in a string_view so that characters are compared and not pointers.
    if (std::string_view(name) != "deep nesting") {
      EXPECT_NE(result.error().message.find("line "), std::string::npos) << result.error().message;
    }
  }
  // Space, tab, line feed and carriage return are whitespace.
  EXPECT_TRUE(read_config_text(" \t\r\n{}\r\n\t ").ok());
}

// Reading succeeds despite the unknown key, but Config has no place to keep it, so reading a file
// and writing it back drops the entry for good.
TEST(ConfigReaders, KeysThatNameNoMemberDisappearOnTheNextWrite) {
  const auto read = read_config_text(R"({"legacy_option": 3, "enabled": true})");
  ASSERT_TRUE(read.ok());
  const std::string written = write_config_indented(read.value());
  EXPECT_EQ(written.find("legacy_option"), std::string::npos);
  Config expected;
  expected.enabled = true;
  // Comparing the whole text shows that the unknown key left no other trace and that the known
  // member beside it was still read.
  EXPECT_EQ(written, write_config_indented(expected));
}

}  // namespace
}  // namespace nodvane
