#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/shell/login_item_file.hpp"

namespace nodvane {

// The desktop entry text: Type=Application, Name, and Exec with the program quoted.
std::string autostart_desktop_entry(std::string_view name, std::string_view program);

// The Linux login item: an XDG autostart entry, <config home>/autostart/<entry id>.desktop, which
// desktop sessions start at login, with `name` as the entry's Name. The entry id is the
// application id, as for the menu entry: the session starts the entry as a systemd unit named
// after it, from which the desktop portal derives the program's app id. An entry that earlier
// versions wrote under another name is removed whenever the item is applied. An empty config home
// gives an item that cannot be enabled.
std::unique_ptr<LoginItemFile> make_xdg_autostart(const std::filesystem::path& config_home,
                                                  const std::string& entry_id,
                                                  const std::string& name,
                                                  const std::filesystem::path& program);

}  // namespace nodvane
