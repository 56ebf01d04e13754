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

// Re-applies the setting every time; the outcome is deliberately ignored.
void sync_login_item(LoginItemManager& manager, bool open_on_startup);

}  // namespace nodvane
