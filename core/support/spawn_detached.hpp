#pragma once

#include <sys/types.h>
#include <string>
#include <vector>

#include "core/support/result.hpp"

namespace nodvane {

// Starts `program` (looked up on PATH) with `arguments`, without a shell, and returns at once.
// The child is reaped in the background when it ends, so it never lingers as a zombie, and
// nothing waits for it. Its output goes wherever ours goes.
Result<pid_t> spawn_detached(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace nodvane
