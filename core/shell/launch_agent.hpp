#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/shell/login_item.hpp"

namespace nodvane {

// The macOS login item: a per-user launchd agent, <home>/Library/LaunchAgents/<name>.plist,
// that runs the program once at login.
class LaunchAgentLoginItem final : public LoginItemManager {
 public:
  LaunchAgentLoginItem(std::filesystem::path home, std::string name, std::filesystem::path program);

  Status enable() override;
  Status disable() override;

  std::filesystem::path file() const;

 private:
  std::filesystem::path home_;
  std::string name_;
  std::filesystem::path program_;
};

// The property list that launchd reads: Label, ProgramArguments (the program alone), RunAtLoad.
std::string launch_agent_plist(std::string_view name, std::string_view program);

}  // namespace nodvane
