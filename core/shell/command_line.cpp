/*
 * Decides from the arguments alone whether the program starts or exits with a text. They are read
 * left to right and the first one that settles the matter wins: `--help --bogus` shows the help,
 * `--bogus --help` is a usage error. Nothing is printed here.
 */
#include "core/shell/command_line.hpp"

#include "core/shell/app_metadata.hpp"

namespace nodvane {
namespace {

// The status GNU tools use for a usage error, distinct from a failure while running (1).
constexpr int kUsageError = 2;

std::string help_text() {
  return std::string("Usage: ") + kProgramName + " [OPTION...]\n" + kDescription +
         "\n"
         "\n"
         "Options:\n"
         "  -h, --help       show this help and exit\n"
         "      --version    show the version and exit\n"
         "\n"
         "GTK's own options, such as --display=DISPLAY, are accepted as well.\n";
}

CommandLineExit usage_error(const std::string& problem) {
  return {std::string(kProgramName) + ": " + problem + "\nTry '" + kProgramName +
              " --help' for more information.\n",
          true, kUsageError};
}

}  // namespace

std::optional<CommandLineExit> read_command_line(std::span<const std::string_view> arguments) {
  bool options_ended = false;
  for (const std::string_view argument : arguments) {
    // A lone "-" and an empty argument are too short to be options, and after "--" nothing is one,
    // so `-- --help` is refused as an unexpected argument.
    const bool is_option = !options_ended && argument.size() > 1 && argument.front() == '-';
    if (!is_option) {
      return usage_error("unexpected argument '" + std::string(argument) + "'");
    }
    if (argument == "--") {
      options_ended = true;
    } else if (argument == "--help" || argument == "-h") {
      return CommandLineExit{help_text(), false, 0};
    } else if (argument == "--version") {
      return CommandLineExit{std::string(kProgramName) + " " + kVersion + "\n", false, 0};
    } else {
      return usage_error("unrecognized option '" + std::string(argument) + "'");
    }
  }
  // Reached only with no arguments or a single "--".
  return std::nullopt;
}

}  // namespace nodvane
