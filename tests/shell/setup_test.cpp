// Start-up: settings loaded, login item reconciled, store registered, presence started with it.

#include <gtest/gtest.h>

#include "core/settings/config_json.hpp"
#include "core/shell/application.hpp"
#include "tests/shell/fakes.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace nodvane {
namespace {

using testing::RecordingLoginItem;
using testing::ScopedEnv;
using testing::TempDir;
using Call = RecordingLoginItem::Call;

TEST(SetupApplication, FirstStartUsesDefaultsRemovesTheLoginItemAndWritesNoFile) {
  TempDir home;
  // Points the settings folder into the temporary directory, so the test neither reads nor changes
  // real settings. It has to be in place before setup_application looks for the folder.
  ScopedEnv env("XDG_CONFIG_HOME", home.path().string());
  auto login_item = std::make_shared<RecordingLoginItem>();
  Application app;
  app.login_item = login_item;
  // A fixed answer keeps the test independent of what the machine has permitted.
  app.permission = InputPermission::fixed(true);
  std::shared_ptr<SettingsStore> started_with;

  // Takes the place of starting presence: it keeps the store it is handed and starts no thread.
  const Status status = setup_application(app, [&](std::shared_ptr<SettingsStore> store) {
    started_with = store;
    return success();
  });

  ASSERT_TRUE(status.ok());
  ASSERT_NE(app.store, nullptr);
  // The same object, not an equal one: presence has to work on the very store that the app keeps.
  EXPECT_EQ(started_with, app.store);
  EXPECT_EQ(app.store->snapshot(), Config{});
  // The login item is brought into line even when the setting is off, so the default settings lead
  // to one Disable and not to no call.
  EXPECT_EQ(login_item->calls, std::vector<Call>{Call::Disable});
  EXPECT_TRUE(std::filesystem::is_directory(home.path() / "com.nodvane.app"));
  EXPECT_FALSE(std::filesystem::exists(home.path() / "com.nodvane.app" / "config.json"));
}

TEST(SetupApplication, StoredOpenOnStartupRegistersTheLoginItemAgain) {
  TempDir home;
  ScopedEnv env("XDG_CONFIG_HOME", home.path().string());
  std::filesystem::create_directories(home.path() / "com.nodvane.app");
  testing::write_text(home.path() / "com.nodvane.app" / "config.json",
                      R"({"open_on_startup": true, "theme": "dark"})");
  auto login_item = std::make_shared<RecordingLoginItem>();
  // The registration is made to fail, yet setup must still succeed below with the settings loaded:
  // a login item that cannot be registered does not stop the app from starting.
  login_item->fail = true;
  Application app;
  app.login_item = login_item;
  app.permission = InputPermission::fixed(true);

  // An empty start function is accepted, and setup succeeds without starting presence.
  ASSERT_TRUE(setup_application(app, nullptr).ok());

  EXPECT_EQ(login_item->calls, std::vector<Call>{Call::Enable});
  EXPECT_EQ(app.store->snapshot().theme, "dark");
}

TEST(SetupApplication, TellsWhetherTheLoadedSwitchIsOn) {
  for (const bool stored : {false, true}) {
    SCOPED_TRACE(stored ? "switched on" : "switched off");
    TempDir home;
    ScopedEnv env("XDG_CONFIG_HOME", home.path().string());
    std::filesystem::create_directories(home.path() / "com.nodvane.app");
    testing::write_text(home.path() / "com.nodvane.app" / "config.json",
                        stored ? R"({"enabled": true})" : R"({"enabled": false})");
    Application app;
    app.permission = InputPermission::fixed(true);
    std::vector<bool> told;
    // Keeps every call and not just the last value, so the comparison below also fails when the
    // switch is reported twice or not at all.
    app.presence_switched = [&told](bool on) { told.push_back(on); };

    ASSERT_TRUE(setup_application(app, nullptr).ok());

    EXPECT_EQ(told, std::vector<bool>{stored});
  }
}

TEST(SetupApplication, PresenceThreadFailureIsReported) {
  TempDir home;
  ScopedEnv env("XDG_CONFIG_HOME", home.path().string());
  Application app;
  app.login_item = std::make_shared<RecordingLoginItem>();
  app.permission = InputPermission::fixed(true);
  // A failure from the start function has to become the result of setup itself, with its message
  // unchanged.
  const Status status = setup_application(app, [](std::shared_ptr<SettingsStore>) {
    return Status(failure("Resource temporarily unavailable"));
  });
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message, "Resource temporarily unavailable");
}

}  // namespace
}  // namespace nodvane
