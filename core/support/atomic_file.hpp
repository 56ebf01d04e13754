#pragma once

#include <filesystem>
#include <string_view>

#include "core/support/result.hpp"

namespace nodvane {

// Replaces the file at `path` with `content` so that a reader, a crash or a full disk never sees
// anything but the whole old file or the whole new one: the text is written and flushed to disk
// in a file without a name where the file system allows (otherwise under a temporary name beside
// the target), and only then renamed over the target. A new file gets the permission bits 0666
// less the process's umask; a replaced file keeps its own permission bits. A target whose write
// permission has been taken away is left alone. On failure the old file is untouched and no
// temporary file stays behind; the error's message is the reason alone, without the path.
Status replace_file_atomically(const std::filesystem::path& path, std::string_view content);

// The same for a file that only its owner may read, such as a stored grant: it ends up with mode
// 0600 whatever mode it had before, and the bits are set before the content is written.
Status replace_private_file_atomically(const std::filesystem::path& path, std::string_view content);

// Removes the temporary files of `path` that writers left behind when they were killed in the
// middle of a replacement. A writer holds a lock on its temporary file for as long as it runs, so
// only files whose writer is gone are removed; a replacement going on in another process is not
// disturbed.
void remove_stale_temporaries(const std::filesystem::path& path);

namespace detail {
// The same replacement through a temporary file that has a name from the start: the way taken
// where the file system has no unnamed files. Tests use it to reach that way on any file system.
Status replace_file_through_named_temporary(const std::filesystem::path& path,
                                            std::string_view content);
}  // namespace detail

}  // namespace nodvane
