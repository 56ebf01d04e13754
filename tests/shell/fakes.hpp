/*
 * Test doubles for the login item and the input permission that note each request in memory and
 * answer as the test has set, without touching the system.
 */
#pragma once

#include <vector>

#include "core/shell/login_item.hpp"
#include "core/shell/permissions.hpp"

namespace nodvane::testing {

// Records every call; answers with a fixed outcome.
class RecordingLoginItem final : public LoginItemManager {
 public:
  enum class Call { Enable, Disable };

  Status enable() override {
    // Recorded before the outcome is chosen, so a refused call counts too.
    calls.push_back(Call::Enable);
    return fail ? Status(failure("refused")) : success();
  }
  Status disable() override {
    calls.push_back(Call::Disable);
    return fail ? Status(failure("refused")) : success();
  }

  std::vector<Call> calls;
  bool fail = false;
};

struct PermissionCounters {
  int granted = 0;
  int requested = 0;
  int opened = 0;
};

// The callbacks keep a reference to the counters, which must outlive the returned object, but
// their own copy of the answer. The last callback counts nothing.
inline InputPermission counting_permission(bool trusted, PermissionCounters& counters) {
  return InputPermission{
      [trusted, &counters] {
        ++counters.granted;
        return trusted;
      },
      [trusted, &counters] {
        ++counters.requested;
        return trusted;
      },
      [&counters] { ++counters.opened; },
      [trusted] { return std::string(trusted ? "held" : "none"); },
  };
}

}  // namespace nodvane::testing
