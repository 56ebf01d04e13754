// The main loop on macOS: the main thread's run loop, which also serves the main dispatch queue
// (where key events are made and posted). The main queue runs its blocks in the order they were
// queued. Needs CoreFoundation; written against Apple's documentation, not built here.

#include <CoreFoundation/CoreFoundation.h>
#include <dispatch/dispatch.h>

#include <memory>

#include "core/ports/main_loop.hpp"

namespace nodvane::platform {
namespace {

void run_task(void* context) {
  std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(context));
  (*task)();
}

}  // namespace

void run_main_loop() {
  CFRunLoopRun();
}

void post_to_main_loop(std::function<void()> task) {
  dispatch_async_f(dispatch_get_main_queue(), new std::function<void()>(std::move(task)), run_task);
}

void quit_main_loop() {
  post_to_main_loop([] { CFRunLoopStop(CFRunLoopGetMain()); });
}

}  // namespace nodvane::platform
