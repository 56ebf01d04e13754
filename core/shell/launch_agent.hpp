#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/shell/login_item_file.hpp"

namespace nodvane {

// The property list that launchd reads: Label, ProgramArguments (the program alone), RunAtLoad.
std::string launch_agent_plist(std::string_view name, std::string_view program);

// True when `program` runs from the temporary copy macOS makes of an app started from a
// quarantined download (a path through an "AppTranslocation" folder). Such a path disappears
// once the app is moved or the system restarts, so a login item must never name it.
bool is_translocated(const std::filesystem::path& program);

// Why a login item must not be turned on for `program`, should it run translocated: the text
// that tells the person what to do. None otherwise.
std::optional<std::string> translocated_refusal(std::string_view name,
                                                const std::filesystem::path& program);

// The macOS login item: a per-user launchd agent, <home>/Library/LaunchAgents/<name>.plist,
// that runs the program once at login. An empty home gives an item that cannot be enabled, and
// so does a translocated program, with a text that tells the person what to do.
std::unique_ptr<LoginItemFile> make_launch_agent(const std::filesystem::path& home,
                                                 const std::string& name,
                                                 const std::filesystem::path& program);

}  // namespace nodvane
