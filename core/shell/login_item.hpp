#pragma once

#include "core/ports/login_item_manager.hpp"
#include "core/support/result.hpp"

namespace nodvane {

// Re-applies the setting every time. A failure comes back as a text fit to be shown to the user,
// saying which way the change went and why it failed.
Status sync_login_item(LoginItemManager& manager, bool open_on_startup);

}  // namespace nodvane
