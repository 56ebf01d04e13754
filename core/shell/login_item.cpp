#include "core/shell/login_item.hpp"

namespace nodvane {

Status sync_login_item(LoginItemManager& manager, bool open_on_startup) {
  // Applied again on every call, whether or not it already matches, so that an entry removed by
  // hand or pointing at a moved program is mended.
  if (open_on_startup) {
    if (auto status = manager.enable(); !status) {
      return failure("could not turn on Open on startup: " + status.error().message);
    }
  } else if (auto status = manager.disable(); !status) {
    return failure("could not turn off Open on startup: " + status.error().message);
  }
  return success();
}

}  // namespace nodvane
