#pragma once

#include "core/ports/shell_host.hpp"

namespace nodvane {

// The shell's fixed definition of this program: metadata, the one window, the embedded page and
// its content security policy.
platform::ShellDefinition product_shell_definition();

// The program: builds the shell with its login item, creates the window (which starts loading
// the page), runs setup_application on the main thread and then the event loop until the window
// closes or Quit is chosen. Returns the process's exit status.
int run_application();

}  // namespace nodvane
