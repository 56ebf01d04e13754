#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace nodvane {

// What the command line asks for when it is not simply "start the program".
struct CommandLineExit {
  std::string text;  // printed before exiting, ending in a newline
  bool to_stderr;    // a usage error goes to standard error, help and version to standard out
  int status;        // the process's exit status
};

// Reads the program's own options; the toolkit's options (GTK's --display and the like) have
// been taken out before. None: start the program. Otherwise print and exit: --help and
// --version succeed, anything else the program does not know fails with a usage message, since
// a mistyped option silently ignored would leave the user guessing.
std::optional<CommandLineExit> read_command_line(std::span<const std::string_view> arguments);

}  // namespace nodvane
