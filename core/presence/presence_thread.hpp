#pragma once

// How the presence thread is created: detached (nothing ever joins it; it ends with the process)
// on a small fixed stack, since the loop needs little and runs all day.

#include <pthread.h>

#include <cstddef>

namespace nodvane {

inline constexpr std::size_t kPresenceStackBytes = 2 * 1024 * 1024;

// Sets the presence thread's stack size and detached state on attributes the caller has
// initialised. Returns 0 or the error number of the first setting that failed.
int set_presence_thread_attributes(pthread_attr_t& attributes);

}  // namespace nodvane
