#pragma once

#include "core/support/result.hpp"

namespace nodvane {

// The operating system's registration that starts the program at login.
class LoginItemManager {
 public:
  virtual ~LoginItemManager() = default;
  virtual Status enable() = 0;
  virtual Status disable() = 0;
};

// Re-applies the setting every time. A failure comes back as a text fit to be shown to the user,
// saying which way the change went and why it failed.
Status sync_login_item(LoginItemManager& manager, bool open_on_startup);

}  // namespace nodvane
