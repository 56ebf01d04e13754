// The rule that decides which pages may use the bridge and where the web view may navigate.

#include <gtest/gtest.h>

#include "core/ports/shell_host.hpp"

namespace nodvane::platform {
namespace {

TEST(AppOrigin, AcceptsOnlyPagesOfTheAppsOwnOrigin) {
  const struct {
    const char* uri;
    bool app;
  } cases[] = {
      {"nodvane://localhost/index.html", true},
      {"nodvane://localhost/", true},
      {"nodvane://localhost", true},
      {"nodvane://localhost/fonts/inter.woff2?v=1#x", true},
      {"nodvane://localhost?x", true},
      {"nodvane://localhost.example/index.html", false},
      {"nodvane://localhostx/", false},
      {"nodvane://localhost:8080/index.html", false},
      {"nodvane://user@localhost/index.html", false},
      {"nodvane://elsewhere/index.html", false},
      {"http://localhost/index.html", false},
      {"https://example.com/nodvane://localhost/", false},
      {"about:blank", false},
      {"file:///index.html", false},
      {"", false},
  };
  for (const auto& [uri, app] : cases) {
    EXPECT_EQ(is_app_uri(uri), app) << uri;
  }
}

// Scheme, host and port come already split here. Port 0 goes with the accepted origin, and 8080 is
// refused for the same scheme and host. The scheme has to match exactly: neither `nodvane:` with
// its colon nor capitals will do.
TEST(AppOrigin, AcceptsOnlyTheAppsOwnSecurityOrigin) {
  const struct {
    const char* scheme;
    const char* host;
    long port;
    bool app;
  } cases[] = {
      {"nodvane", "localhost", 0, true},          {"nodvane", "localhost", 8080, false},
      {"nodvane:", "localhost", 0, false},        {"NODVANE", "localhost", 0, false},
      {"nodvane", "localhost.example", 0, false}, {"nodvane", "", 0, false},
      {"https", "localhost", 0, false},           {"", "", 0, false},
  };
  for (const auto& [scheme, host, port, app] : cases) {
    EXPECT_EQ(is_app_origin(scheme, host, port), app) << scheme << "://" << host << ":" << port;
  }
}

}  // namespace
}  // namespace nodvane::platform
