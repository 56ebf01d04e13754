#pragma once

// The RemoteDesktop portal's restore token: from version 2 on, a granted session can be restored
// at the next start without asking the person again. The token is a grant, so it is kept in a
// file of its own beside the settings, readable by its owner only, holding the token and nothing
// else.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace nodvane::platform {

// xdg-desktop-portal hands out UUIDs (8-4-4-4-12 hexadecimal digits) and refuses a session
// whose token is anything else, so nothing else is kept or passed on.
bool restore_token_is_uuid(std::string_view text);

// The token file in the given configuration directory.
std::filesystem::path restore_token_path(const std::filesystem::path& config_directory);

// The stored token; none when there is no file or it holds nothing usable, which is removed.
std::optional<std::string> load_restore_token(const std::filesystem::path& file);

// Replaces the stored token (creating the directory if needed); failures are dropped, since the
// only loss is that the person is asked again next time.
void store_restore_token(const std::filesystem::path& file, const std::string& token);

// Removes a token that failed, so that the next session asks the person afresh.
void drop_restore_token(const std::filesystem::path& file);

}  // namespace nodvane::platform
