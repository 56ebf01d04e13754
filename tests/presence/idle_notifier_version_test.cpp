#include <gtest/gtest.h>

#include <cstdint>

#include "platform/linux/idle_notifier_version.hpp"

namespace nodvane::platform {
namespace {

struct VersionCase {
  const char* story;
  std::uint32_t offered;
  std::uint32_t bound;
};

// Bound at the version offered up to 2, the newest the generated code knows: binding above what
// the compositor offers is a protocol error that ends the connection, and binding a version the
// generated code lacks leaves its requests unknown to the client.
TEST(IdleNotifierVersion, BindsTheOfferedVersionUpToTwo) {
  const VersionCase cases[] = {
      {"a compositor with version 1 only (KWin 5.27, sway)", 1, 1},
      {"a compositor with the input-only notification", 2, 2},
      {"a compositor newer than the generated code", 3, 2},
      {"a compositor far ahead", 40, 2},
  };
  for (const VersionCase& c : cases) {
    SCOPED_TRACE(c.story);
    EXPECT_EQ(ext_idle_notifier_version_to_bind(c.offered), c.bound);
  }
}

}  // namespace
}  // namespace nodvane::platform
