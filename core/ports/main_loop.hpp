#pragma once

// The main thread's event loop, for a front of the core that has no window (the window host runs
// a loop of its own). Some system services answer only through it: D-Bus signals arrive through
// GLib's default main context on Linux, and macOS delivers work to the main dispatch queue.

#include <functional>

namespace nodvane::platform {

// Runs the loop on the calling thread, which must be the program's main thread, until
// quit_main_loop is called. Tasks posted before it starts run once it does.
void run_main_loop();

// Runs `task` on the main loop's thread, after every task posted before it. Safe from any thread.
void post_to_main_loop(std::function<void()> task);

// Ends run_main_loop once the tasks posted before this call have run. Safe from any thread.
void quit_main_loop();

}  // namespace nodvane::platform
