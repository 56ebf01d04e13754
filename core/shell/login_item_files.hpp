#pragma once

#include <filesystem>
#include <string_view>

#include "core/support/result.hpp"

namespace nodvane::login_item_files {

// The rules both login-item forms share: the program must be an existing absolute path, the
// folder is created one level deep (0777 less the umask), the file is written whole (0666 less
// the umask), and removing a file that is not there succeeds.
Status check_program(const std::filesystem::path& program);
Status write_item(const std::filesystem::path& file, std::string_view content);
Status remove_item(const std::filesystem::path& file);

}  // namespace nodvane::login_item_files
