// Linux login item: an XDG autostart entry in the user's configuration directory. Needs nothing
// beyond libc; it does not talk to any session manager, so the entry takes effect at the next
// login.

#include "core/ports/platform.hpp"
#include "core/settings/config_directory.hpp"
#include "core/settings/settings_file.hpp"
#include "core/shell/app_metadata.hpp"
#include "core/shell/xdg_autostart.hpp"

namespace nodvane::platform {

std::unique_ptr<LoginItemManager> create_login_item_manager(const std::filesystem::path& program) {
  // Without a home directory the manager has nowhere to write: enable then fails and disable
  // has nothing to remove.
  const auto config_home = xdg_config_home(process_environment());
  return make_xdg_autostart(config_home.value_or(std::filesystem::path()), kApplicationId,
                            kProductName, program);
}

}  // namespace nodvane::platform
