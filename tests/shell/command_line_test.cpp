/*
 * Checks how the arguments after the program's name lead either to a normal start or to an
 * immediate exit. `read_command_line` gives no value when the program should start; otherwise it
 * gives the text to print, whether that goes to standard error, and the exit status, 0 for an
 * answered request and 2 for a usage error. The tests reach it through the small helper `read`,
 * and the rejected spellings run as one table of cases through a single parameterized test.
 */
#include "core/shell/command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace nodvane {
namespace {

// Takes a vector so that a test can write its arguments as a braced list. The views point into
// string literals, which outlive the call.
std::optional<CommandLineExit> read(std::vector<std::string_view> arguments) {
  return read_command_line(arguments);
}

TEST(CommandLine, NoArgumentsStartsTheProgram) {
  EXPECT_FALSE(read({}).has_value());
  // A lone `--` only ends the options, and with nothing after it there is nothing to refuse.
  EXPECT_FALSE(read({"--"}).has_value());
}

TEST(CommandLine, VersionPrintsTheProgramAndItsVersionAndSucceeds) {
  const auto outcome = read({"--version"});
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->text, "nodvane 1.0.0\n");
  EXPECT_FALSE(outcome->to_stderr);
  EXPECT_EQ(outcome->status, 0);
}

TEST(CommandLine, HelpListsTheOptionsOnStandardOutputAndSucceeds) {
  for (const std::string_view option : {"--help", "-h"}) {
    SCOPED_TRACE(option);
    const auto outcome = read({option});
    ASSERT_TRUE(outcome.has_value());
    // `rfind` with position 0 can match only at the very start, so this tests for a prefix.
    EXPECT_EQ(outcome->text.rfind("Usage: nodvane [OPTION...]\n", 0), 0u) << outcome->text;
    EXPECT_NE(outcome->text.find("--version"), std::string::npos);
    EXPECT_NE(outcome->text.find("--display"), std::string::npos);
    EXPECT_FALSE(outcome->to_stderr);
    EXPECT_EQ(outcome->status, 0);
  }
}

TEST(CommandLine, TheFirstOptionDecides) {
  // Reading stops at the first option that settles the outcome: a bad option after `--help` goes
  // unreported, and a good one after `--bogus` does not rescue the call.
  EXPECT_EQ(read({"--version", "--help"})->text, "nodvane 1.0.0\n");
  EXPECT_EQ(read({"--bogus", "--version"})->status, 2);
  EXPECT_EQ(read({"--help", "--bogus"})->status, 0);
}

struct UsageErrorCase {
  std::vector<std::string_view> arguments;
  // Only the part that differs between cases; the test adds the program's name in front and the
  // hint to try `--help` behind.
  std::string message;
};

class CommandLineUsageError : public testing::TestWithParam<UsageErrorCase> {};

TEST_P(CommandLineUsageError, NamesTheProblemOnStandardErrorAndFails) {
  const auto outcome = read(GetParam().arguments);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->text,
            "nodvane: " + GetParam().message + "\nTry 'nodvane --help' for more information.\n");
  EXPECT_TRUE(outcome->to_stderr);
  EXPECT_EQ(outcome->status, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineUsageError,
    testing::Values(UsageErrorCase{{"--bogus"}, "unrecognized option '--bogus'"},
                    UsageErrorCase{{"-x"}, "unrecognized option '-x'"},
                    // Options are matched whole: no abbreviations, no values they do not take.
                    UsageErrorCase{{"--vers"}, "unrecognized option '--vers'"},
                    UsageErrorCase{{"--version=2"}, "unrecognized option '--version=2'"},
                    UsageErrorCase{{"-hv"}, "unrecognized option '-hv'"},
                    // The program opens no files and takes no arguments.
                    UsageErrorCase{{"settings.json"}, "unexpected argument 'settings.json'"},
                    UsageErrorCase{{"-"}, "unexpected argument '-'"},
                    // After "--" even an option's spelling is a plain argument.
                    UsageErrorCase{{"--", "--help"}, "unexpected argument '--help'"},
                    UsageErrorCase{{"--", "--"}, "unexpected argument '--'"}));

}  // namespace
}  // namespace nodvane
