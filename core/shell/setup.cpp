#include "core/settings/settings_file.hpp"
#include "core/shell/application.hpp"

namespace nodvane {

Status setup_application(Application& app, const PresenceStarter& start_presence) {
  const Config config = load_config();
  if (app.login_item) {
    sync_login_item(*app.login_item, config.open_on_startup);
  }
  app.store = SettingsStore::create(config);
  if (start_presence) {
    return start_presence(app.store);
  }
  return success();
}

}  // namespace nodvane
