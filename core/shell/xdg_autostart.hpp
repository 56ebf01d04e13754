#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/shell/login_item.hpp"

namespace nodvane {

// The Linux login item: an XDG autostart entry, <config home>/autostart/<name>.desktop, which
// desktop sessions start at login.
class XdgAutostartLoginItem final : public LoginItemManager {
 public:
  XdgAutostartLoginItem(std::filesystem::path config_home, std::string name,
                        std::filesystem::path program);

  Status enable() override;
  Status disable() override;

  std::filesystem::path file() const;

 private:
  std::filesystem::path config_home_;
  std::string name_;
  std::filesystem::path program_;
};

// The desktop entry text: Type=Application, Name, and Exec with the program quoted.
std::string autostart_desktop_entry(std::string_view name, std::string_view program);

}  // namespace nodvane
