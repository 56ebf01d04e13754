#include "core/shell/run_application.hpp"

#include <memory>
#include <utility>

#include "core/ports/platform.hpp"
#include "core/presence/presence_loop.hpp"
#include "core/shell/application.hpp"
#include "core/shell/commands.hpp"

namespace nodvane {

int run_application() {
  const platform::ShellDefinition definition = product_shell_definition();

  // The login item names the program by its resolved path. Should that be unknown, enabling the
  // item fails (an entry that may start the wrong program is worse than none); removing it works.
  Application app;
  app.login_item = platform::create_login_item_manager(
      platform::executable_path().value_or(std::filesystem::path()));
  app.permission = InputPermission::system();
  app.monotonic_now = platform::monotonic_now;
  app.input_route = [] { return std::string(platform::input_route_name()); };
  app.presence_switched = platform::presence_switched;

  auto handle_command = [&app](std::string_view name, const platform::CommandArgs& args) {
    return dispatch_command(app, name, args);
  };
  auto setup = [&app] {
    return setup_application(app, [&app](std::shared_ptr<SettingsStore> store) {
      return start_presence_thread(
          std::move(store),
          PresenceEnvironment::system(platform::prepare_input_for_press, app.presence_report));
    });
  };
  return platform::run_shell(definition, handle_command, setup);
}

}  // namespace nodvane
