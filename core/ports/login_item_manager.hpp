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

}  // namespace nodvane
