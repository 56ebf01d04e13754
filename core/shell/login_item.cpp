#include "core/shell/login_item.hpp"

namespace nodvane {

void sync_login_item(LoginItemManager& manager, bool open_on_startup) {
  // Applied again on every call, whether or not it already matches; a failure changes nothing
  // the user could act on from the page, so it is dropped.
  if (open_on_startup) {
    (void)manager.enable();
  } else {
    (void)manager.disable();
  }
}

}  // namespace nodvane
