#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/shell/login_item_file.hpp"

namespace nodvane {

// The property list that launchd reads: Label, ProgramArguments (the program alone), RunAtLoad.
std::string launch_agent_plist(std::string_view name, std::string_view program);

// The macOS login item: a per-user launchd agent, <home>/Library/LaunchAgents/<name>.plist,
// that runs the program once at login. An empty home gives an item that cannot be enabled.
std::unique_ptr<LoginItemFile> make_launch_agent(const std::filesystem::path& home,
                                                 const std::string& name,
                                                 const std::filesystem::path& program);

}  // namespace nodvane
