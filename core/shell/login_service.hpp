#pragma once

// The macOS login item. From macOS 13 on, the system's login item service registers the app
// itself: System Settings › General › Login Items shows it by name, the person's switch there is
// the service's own state, and the app is started through LaunchServices like any other start.
// A launchd agent file in ~/Library/LaunchAgents shows there only as a legacy background item,
// which the person can switch off without the program knowing. So where the service exists it
// holds the item, and the agent file an earlier version wrote goes as soon as the service holds
// it (not before: a refused registration leaves the person's older item working). Turning the
// item off removes both. Where there is no service (macOS 11 and 12) the agent file is the item.
//
// Portable: the service is a LoginItemManager made by the macOS backend (SMAppService), so that
// the order of the two is tested here against recording stand-ins.

#include <filesystem>
#include <memory>
#include <string>

#include "core/ports/login_item_manager.hpp"

namespace nodvane {

// `service` is none where the system has no login item service. The agent is made as
// make_launch_agent makes it (under `home`, named `name`, starting `program`); a translocated
// program is refused either way, with the same text.
std::unique_ptr<LoginItemManager> make_macos_login_item(std::unique_ptr<LoginItemManager> service,
                                                        const std::filesystem::path& home,
                                                        const std::string& name,
                                                        const std::filesystem::path& program);

}  // namespace nodvane
