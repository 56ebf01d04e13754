#pragma once

// The RemoteDesktop portal's restore token: from version 2 on, a granted session can be restored
// at the next start without asking the person again. The token is a grant, so it is kept in a
// file of its own beside the settings, readable by its owner only, holding the token and nothing
// else.

#include <filesystem>
#include <optional>
#include <string>

namespace nodvane::platform {

// The token file in the given configuration directory.
std::filesystem::path restore_token_path(const std::filesystem::path& config_directory);

// The stored token; none when there is no file or it holds nothing usable.
std::optional<std::string> load_restore_token(const std::filesystem::path& file);

// Replaces the stored token (creating the directory if needed); failures are dropped, since the
// only loss is that the person is asked again next time.
void store_restore_token(const std::filesystem::path& file, const std::string& token);

// Removes a token that failed, so that the next session asks the person afresh.
void drop_restore_token(const std::filesystem::path& file);

}  // namespace nodvane::platform
