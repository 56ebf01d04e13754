// Where each platform keeps the configuration directory.

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <map>

#include "core/settings/config_directory.hpp"

namespace nodvane {
namespace {

// Runs one table of environments through both the Linux and the macOS rule, so each row shows what
// the two make of the same variables. The tested functions read variables through a lookup passed
// to them, so the fake one stands in for the process environment, which the test never changes.
// The lookup keeps its own copy of the map and tells an absent name (nullopt) from a variable set
// to the empty string.
EnvironmentLookup fake_environment(std::map<std::string, std::string> variables) {
  return [variables](std::string_view name) -> std::optional<std::string> {
    auto found = variables.find(std::string(name));
    if (found == variables.end()) {
      return std::nullopt;
    }
    return found->second;
  };
}

// Asks the user database by user id instead of reading HOME, so the two fallback rows hold for
// whichever account runs the tests.
std::string account_home() {
  return ::getpwuid(::getuid())->pw_dir;
}

TEST(ConfigDirectory, LinuxAndMacosRules) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::string linux_dir;
    std::string macos_dir;
  };
  const std::string account = account_home();
  const std::vector<Case> cases = {
      {"HOME only",
       {{"HOME", "/home/ada"}},
       "/home/ada/.config/app.id",
       "/home/ada/Library/Application Support/app.id"},
      {"XDG_CONFIG_HOME wins on Linux",
       {{"HOME", "/home/ada"}, {"XDG_CONFIG_HOME", "/cfg"}},
       "/cfg/app.id",
       "/home/ada/Library/Application Support/app.id"},
      {"relative XDG_CONFIG_HOME is ignored",
       {{"HOME", "/home/ada"}, {"XDG_CONFIG_HOME", "cfg"}},
       "/home/ada/.config/app.id",
       "/home/ada/Library/Application Support/app.id"},
      {"empty XDG_CONFIG_HOME is ignored",
       {{"HOME", "/home/ada"}, {"XDG_CONFIG_HOME", ""}},
       "/home/ada/.config/app.id",
       "/home/ada/Library/Application Support/app.id"},
      {"empty HOME falls back to the account",
       {{"HOME", ""}},
       account + "/.config/app.id",
       account + "/Library/Application Support/app.id"},
      {"no HOME falls back to the account",
       {},
       account + "/.config/app.id",
       account + "/Library/Application Support/app.id"},
  };
  for (const Case& test : cases) {
    // Names the row in a failure message, as the two expectations below are shared by the whole
    // table.
    SCOPED_TRACE(test.name);
    const auto env = fake_environment(test.env);
    EXPECT_EQ(xdg_config_directory(env, "app.id"), std::filesystem::path(test.linux_dir));
    EXPECT_EQ(macos_config_directory(env, "app.id"), std::filesystem::path(test.macos_dir));
  }
}

}  // namespace
}  // namespace nodvane
