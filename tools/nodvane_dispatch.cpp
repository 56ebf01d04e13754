// nodvane-dispatch: the application's core without a window. It runs the same setup as the
// program (settings loaded, login item reconciled, store created; with --presence also the
// presence loop) and then serves the page's commands as JSON lines:
//
//   in:  {"cmd": NAME, "args": OBJECT}      (args may be absent)
//   out: {"ok": RESULT}  or  {"err": TEXT}   one line per input line, in order
//
// Options:
//   --presence          also start the presence loop with the real synthesizer (needs a session)
//   --trusted=yes|no    replace the operating system's answer to the permission queries
//   --route=NAME        for tests: post keys by this route instead of the session's own
//                       (Linux: x11, portal, virtual-keyboard, none; macOS: quartz)
//   --program=PATH      the program the login item starts (default: this tool itself)
//
// It reads HOME and XDG_CONFIG_HOME like the application. Page tests and scripts drive the real
// core through it.
//
// Threads, as in the application: the main thread runs the platform's event loop and every
// command, since some system services answer only there (D-Bus signals on Linux, the main queue on
// macOS); a second thread only reads input lines and hands each one to the main thread. End of
// input ends the loop once every line before it has been answered.

#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/ports/main_loop.hpp"
#include "core/ports/platform.hpp"
#include "core/presence/presence_loop.hpp"
#include "core/shell/application.hpp"
#include "core/shell/command_args.hpp"
#include "core/shell/commands.hpp"

namespace {

struct Options {
  bool presence = false;
  std::optional<bool> trusted;
  std::optional<std::filesystem::path> program;
  std::optional<std::string> route;
};

std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--presence") {
      options.presence = true;
    } else if (arg == "--trusted=yes" || arg == "--trusted=no") {
      options.trusted = arg == "--trusted=yes";
    } else if (arg.starts_with("--route=")) {
      options.route = std::string(arg.substr(std::string_view("--route=").size()));
    } else if (arg.starts_with("--program=")) {
      options.program = std::filesystem::path(arg.substr(std::string_view("--program=").size()));
    } else {
      std::cerr << "nodvane-dispatch: unknown option " << arg
                << "\nusage: nodvane-dispatch [--presence] [--trusted=yes|no] [--route=NAME] "
                   "[--program=PATH]\n";
      return std::nullopt;
    }
  }
  return options;
}

nlohmann::ordered_json answer_line(nodvane::Application& app, const std::string& line) {
  // Read as the application's bridge reads a call: arguments nested too deeply are refused while
  // parsing and still reach the command, which ignores them if it takes none.
  std::optional<nodvane::PageCall> call = nodvane::read_page_call(line);
  if (!call) {
    return {{"err", "malformed request: expected one JSON object per line with a string \"cmd\""}};
  }
  auto result = nodvane::dispatch_command(app, call->name, call->args);
  if (!result) {
    return {{"err", nodvane::command_not_found_message(call->name)}};
  }
  if (!result->ok()) {
    return {{"err", result->error().message}};
  }
  nlohmann::ordered_json answer = nlohmann::ordered_json::object();
  answer["ok"] = std::move(*result).value();
  return answer;
}

}  // namespace

int main(int argc, char** argv) {
  // The permission commands (main thread) and the presence loop (its own thread) both use Xlib.
  nodvane::platform::prepare_for_threads();
  const auto options = parse_options(argc, argv);
  if (!options) {
    return 2;
  }

  if (options->route && !nodvane::platform::force_input_route(*options->route)) {
    std::cerr << "nodvane-dispatch: this platform has no input route named " << *options->route
              << "\n";
    return 2;
  }

  nodvane::Application app;
  app.permission = options->trusted ? nodvane::InputPermission::fixed(*options->trusted)
                                    : nodvane::InputPermission::system();
  app.monotonic_now = nodvane::platform::monotonic_now;
  app.input_route = [] { return std::string(nodvane::platform::input_route_name()); };
  const auto program = options->program ? options->program : nodvane::platform::executable_path();
  app.login_item =
      nodvane::platform::create_login_item_manager(program.value_or(std::filesystem::path()));

  nodvane::PresenceStarter start_presence;
  if (options->presence) {
    // With no fixed answer, the presence thread asks as the application's does, which may start
    // the desktop's own permission dialog at the first due press.
    std::function<bool()> trusted = app.permission.granted;
    if (!options->trusted) {
      trusted = nodvane::platform::prepare_input_for_press;
    }
    start_presence = [trusted, report = app.presence_report](auto store) {
      return nodvane::start_presence_thread(std::move(store),
                                            nodvane::PresenceEnvironment::system(trusted, report));
    };
  }
  if (auto status = nodvane::setup_application(app, start_presence); !status) {
    std::cerr << "failed to spawn thread: " << status.error().message << "\n";
    return 1;
  }

  std::thread reader([&app] {
    std::string line;
    while (std::getline(std::cin, line)) {
      nodvane::platform::post_to_main_loop([&app, line = std::move(line)] {
        std::cout << answer_line(app, line).dump(-1, ' ', false,
                                                 nlohmann::ordered_json::error_handler_t::replace)
                  << std::endl;
      });
    }
    nodvane::platform::quit_main_loop();
  });
  nodvane::platform::run_main_loop();
  reader.join();
  return 0;
}
