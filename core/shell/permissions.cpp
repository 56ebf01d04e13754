/*
 * Builds a permission whose lambdas capture the answer by value, so they outlive the call.
 */
#include "core/shell/permissions.hpp"

namespace nodvane {

InputPermission InputPermission::fixed(bool trusted) {
  return InputPermission{
      [trusted] { return trusted; },
      [trusted] { return trusted; },
      [] {},
      [trusted] { return std::string(trusted ? "held" : "none"); },
  };
}

}  // namespace nodvane
