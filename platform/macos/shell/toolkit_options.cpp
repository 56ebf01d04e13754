// Cocoa's own command-line arguments, taken out before the program reads its own: the process
// serial number ("-psn_0_1234") that older macOS versions pass to programs started from the
// Finder, and user-default overrides ("-NSSomeKey VALUE", "-AppleLanguages (en)") that
// NSApplication reads from the arguments by itself. Opens no window and needs no framework.

#include <string_view>

#include "core/ports/shell_host.hpp"

namespace nodvane::platform {

void take_toolkit_options(int& argc, char**& argv) {
  int kept = argc > 0 ? 1 : 0;
  for (int i = kept; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument.starts_with("-psn_")) {
      continue;
    }
    if ((argument.starts_with("-NS") || argument.starts_with("-Apple")) && i + 1 < argc) {
      ++i;  // the default's value
      continue;
    }
    argv[kept++] = argv[i];
  }
  argv[kept] = nullptr;
  argc = kept;
}

}  // namespace nodvane::platform
