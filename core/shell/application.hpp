#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "core/presence/presence_loop.hpp"
#include "core/presence/presence_report.hpp"
#include "core/settings/settings_store.hpp"
#include "core/shell/login_item.hpp"
#include "core/shell/permissions.hpp"
#include "core/support/result.hpp"

namespace nodvane {

// What the shell's handle of the running application reaches: the login item, the permission
// queries, the one piece of managed state, the SettingsStore, and the presence loop's report of
// its latest press.
struct Application {
  std::shared_ptr<LoginItemManager> login_item;
  InputPermission permission;
  std::shared_ptr<SettingsStore> store;  // registered by setup_application
  std::shared_ptr<PresenceReportBoard> presence_report = std::make_shared<PresenceReportBoard>();
  // The clock the report's press times are on; none answers no time since the press.
  std::function<std::chrono::nanoseconds()> monotonic_now;
  // How keys leave the process as things stand (platform::input_route_name), for the report
  // before the first press; none answers no route.
  std::function<std::string()> input_route;
  // Told whether the master switch is on (platform::presence_switched): by setup with the loaded
  // settings and by every set_config that stored a record; none tells nobody.
  std::function<void(bool on)> presence_switched;
};

// How setup starts the presence loop; empty means "do not start one" (tools and tests).
using PresenceStarter = std::function<Status(std::shared_ptr<SettingsStore>)>;

// Runs once on the main thread when the shell is ready: loads the settings, reconciles the login
// item, registers the store and starts the presence loop. Fails only when the presence thread
// cannot be created; the caller then stops the process with "failed to spawn thread".
Status setup_application(Application& app, const PresenceStarter& start_presence);

}  // namespace nodvane
