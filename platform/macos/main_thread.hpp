#pragma once

// Work that macOS accepts only on the main thread (keyboard events reach the Text Input Sources
// layer, which traps when used from another queue), asked for from any thread with a bound: the
// caller is the presence loop, which must not hang when the main thread is busy or stopped.

#include <pthread.h>

#include <chrono>
#include <functional>
#include <optional>

#include "core/ports/main_loop.hpp"
#include "core/support/bounded_call.hpp"

namespace nodvane::platform {

inline constexpr std::chrono::milliseconds kMainThreadBound{2000};

// Runs `task` at once on the main thread, or posts it to the main queue and waits at most
// kMainThreadBound; none when it did not answer in time. What the task uses must be owned by it.
template <typename T>
std::optional<T> on_main_thread(std::function<T()> task) {
  if (pthread_main_np() != 0) {
    return task();
  }
  return call_with_bound<T>(post_to_main_loop, std::move(task), kMainThreadBound);
}

}  // namespace nodvane::platform
