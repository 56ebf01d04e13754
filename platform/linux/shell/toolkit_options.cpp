// GTK's own command-line options (--display, --class, --name, --gtk-module, --g-fatal-warnings
// and the debug switches), read before the program looks at its own. gtk_parse_args opens no
// display, so --help and --version work without one; gtk_init_check later reuses what it read.

#include <gtk/gtk.h>

#include "core/ports/shell_host.hpp"
#include "platform/linux/shell/shell_parts.hpp"

namespace nodvane::platform {

void take_toolkit_options(int& argc, char**& argv) {
  // The program's first call into its shell, made before any thread exists: the environment can
  // still be changed safely.
  gtk_shell::keep_gpu_drivers_out_of_this_process();
  gtk_shell::run_javascript_without_jit();
  gtk_parse_args(&argc, &argv);
  // --display reaches GDK only. The web view's helper processes and the key presser open the
  // display named in the environment, so it is put there too; otherwise they would look for
  // another display, or none.
  const gchar* display = gdk_get_display_arg_name();
  if (display != nullptr && *display != '\0') {
    g_setenv("DISPLAY", display, TRUE);
  }
}

}  // namespace nodvane::platform
