// Linux thread readiness: Xlib serves the program from more than one thread, each with a Display
// connection of its own (the window's and the permission queries' on the main thread, the
// synthesizer's on the presence thread). Xlib is safe for that only once XInitThreads has run,
// before any other Xlib call; libX11 1.8 happens to do it on its own, older ones do not. Needs x11.

#include "platform/linux/xlib.hpp"  // first: it tames Xlib's macros

#include "core/ports/platform.hpp"

namespace nodvane::platform {

void prepare_for_threads() {
  XInitThreads();
}

}  // namespace nodvane::platform
