#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/shell/login_item_file.hpp"

namespace nodvane {

// The desktop entry text: Type=Application, Name, and Exec with the program quoted.
std::string autostart_desktop_entry(std::string_view name, std::string_view program);

// The Linux login item: an XDG autostart entry, <config home>/autostart/<name>.desktop, which
// desktop sessions start at login. An empty config home gives an item that cannot be enabled.
std::unique_ptr<LoginItemFile> make_xdg_autostart(const std::filesystem::path& config_home,
                                                  const std::string& name,
                                                  const std::filesystem::path& program);

}  // namespace nodvane
