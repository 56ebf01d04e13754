#pragma once

#include <filesystem>
#include <string_view>

#include "core/support/result.hpp"

namespace nodvane {

// Replaces the file at `path` with `content` so that a reader, a crash or a full disk never sees
// anything but the whole old file or the whole new one: the text goes to a temporary file in the
// same directory, is flushed to disk, and is renamed over the target. The new file gets the
// permission bits 0666 less the process's umask. A target whose write permission has been taken
// away is left alone. On failure the temporary file is removed and the old file is untouched.
Status replace_file_atomically(const std::filesystem::path& path, std::string_view content);

}  // namespace nodvane
