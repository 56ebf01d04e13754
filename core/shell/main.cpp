#include <cstdio>
#include <string_view>
#include <vector>

#include "core/ports/platform.hpp"
#include "core/ports/shell_host.hpp"
#include "core/shell/command_line.hpp"
#include "core/shell/run_application.hpp"

int main(int argc, char** argv) {
  // Before anything can touch Xlib, the toolkit's option parsing included.
  nodvane::platform::prepare_for_threads();
  // The toolkit's options first, so that only the program's own are left to check.
  nodvane::platform::take_toolkit_options(argc, argv);
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (const auto exit = nodvane::read_command_line(arguments)) {
    std::fputs(exit->text.c_str(), exit->to_stderr ? stderr : stdout);
    return exit->status;
  }
  return nodvane::run_application();
}
