#include "core/settings/settings_file.hpp"
#include "core/shell/application.hpp"

namespace nodvane {

Status setup_application(Application& app, const PresenceStarter& start_presence) {
  const Config config = load_config();
  remove_stale_save_files();
  // At start nobody is there to be told: the page shows a failure of the login item only when
  // the user changes a setting.
  if (app.login_item) {
    (void)sync_login_item(*app.login_item, config.open_on_startup);
  }
  app.store = SettingsStore::create(config);
  if (app.presence_switched) {
    app.presence_switched(config.enabled);
  }
  if (start_presence) {
    return start_presence(app.store);
  }
  return success();
}

}  // namespace nodvane
