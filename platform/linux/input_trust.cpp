// Linux input permission: X11 has no permission for synthetic input. Whoever can open the display
// and finds the XTEST extension there can post keys, so that is the whole answer. Needs x11.

#include "platform/linux/xlib.hpp"  // first: it tames Xlib's macros

#include "core/ports/platform.hpp"

namespace nodvane::platform {

bool input_trusted() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    return false;
  }
  int opcode = 0;
  int first_event = 0;
  int first_error = 0;
  const bool has_xtest = XQueryExtension(display, "XTEST", &opcode, &first_event, &first_error);
  XCloseDisplay(display);
  return has_xtest;
}

// There is no system prompt to show on Linux: asking is the same as querying.
bool request_input_trust() {
  return input_trusted();
}

// Linux has no settings page for this permission; nothing is started.
void open_input_permission_settings() {}

}  // namespace nodvane::platform
