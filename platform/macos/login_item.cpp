// macOS login item: a per-user launchd agent, ~/Library/LaunchAgents/Nodvane.plist, naming the
// executable inside the bundle. Needs nothing beyond libc. It does not load the agent into
// launchd (it takes effect at the next login) and does not use the Service Management framework.

#include "core/ports/platform.hpp"
#include "core/settings/config_directory.hpp"
#include "core/shell/app_metadata.hpp"
#include "core/shell/launch_agent.hpp"

namespace nodvane::platform {

std::unique_ptr<LoginItemManager> create_login_item_manager(const std::filesystem::path& program) {
  // Without a home directory the agent has nowhere to go: enable then fails and disable has
  // nothing to remove.
  const auto home = home_directory(process_environment());
  return make_launch_agent(home.value_or(std::filesystem::path()), kProductName, program);
}

}  // namespace nodvane::platform
