#include "core/shell/commands.hpp"

#include <chrono>
#include <vector>

#include "core/settings/config_json.hpp"
#include "core/settings/settings_file.hpp"

namespace nodvane {
namespace {

constexpr std::string_view kSetConfigPrefix = "invalid args `config` for command `set_config`: ";

CommandResult get_config(Application& app) {
  return config_to_json(app.store->snapshot());
}

// Decode, swap under the lock, reconcile the login item, write the file, answer. A call whose
// argument decodes always replaces the settings in memory, so the presence loop follows what the
// page shows; if the file or the login item could not be written it then fails with texts that
// say so, which the page shows while keeping the edit. The lock is held for the swap alone.
CommandResult set_config(Application& app, const platform::CommandArgs& page_args) {
  if (!page_args) {
    return failure(std::string(kSetConfigPrefix) + page_args.error().message);
  }
  const nlohmann::json& args = page_args.value();
  const auto argument = args.is_object() ? args.find("config") : args.end();
  if (argument == args.end()) {
    return failure(std::string(kSetConfigPrefix) +
                   "command set_config missing required key config");
  }
  auto decoded = read_config_value(*argument);
  if (!decoded) {
    return failure(std::string(kSetConfigPrefix) + decoded.error().message);
  }
  const Config& config = decoded.value();
  app.store->replace(config);
  if (app.presence_switched) {
    app.presence_switched(config.enabled);
  }
  std::vector<std::string> problems;
  if (app.login_item) {
    if (auto status = sync_login_item(*app.login_item, config.open_on_startup); !status) {
      problems.push_back(status.error().message);
    }
  }
  if (auto status = save_config(config); !status) {
    // The settings file comes first: losing the settings matters more than the login item.
    problems.insert(problems.begin(), status.error().message);
  }
  if (!problems.empty()) {
    std::string text = problems.front();
    for (std::size_t i = 1; i < problems.size(); ++i) {
      text += "; " + problems[i];
    }
    return failure(std::move(text));
  }
  return config_to_json(config);
}

// The latest press and its verdict, and how keys leave the process and whether the system lets
// them: the page reads its permission words from these two. `route` is the route of the latest
// press; before the first press it is the route as it stands now, which is "unknown" while a
// Wayland desktop has not yet said what it offers (null only where nothing can tell). `grant` is
// always where the grant stands now. `seconds_since_input` is the session's idle time at the
// loop's latest reading of it, null until a reading could tell. The other nulls hold until the
// first press (the result's until its first verdict, or a due press held back); the answer is a
// copy of a few fields, whatever the rate of asking.
CommandResult get_presence_report(const Application& app) {
  nlohmann::ordered_json answer = {{"route", nullptr},
                                   {"grant", "unknown"},
                                   {"seconds_since_press", nullptr},
                                   {"seconds_since_input", nullptr},
                                   {"result", nullptr},
                                   {"not_counted_in_a_row", 0},
                                   {"reason", nullptr}};
  if (app.permission.grant) {
    answer["grant"] = app.permission.grant();
  }
  const PresenceReport report =
      app.presence_report ? app.presence_report->snapshot() : PresenceReport{};
  if (report.route) {
    answer["route"] = *report.route;
  } else if (app.input_route) {
    answer["route"] = app.input_route();
  }
  if (report.pressed_at && app.monotonic_now) {
    const auto since =
        std::chrono::duration_cast<std::chrono::seconds>(app.monotonic_now() - *report.pressed_at);
    answer["seconds_since_press"] = since.count() > 0 ? since.count() : 0;
  }
  if (report.since_input) {
    answer["seconds_since_input"] =
        std::chrono::duration_cast<std::chrono::seconds>(*report.since_input).count();
  }
  if (report.result) {
    answer["result"] = press_result_name(*report.result);
  }
  answer["not_counted_in_a_row"] = report.not_counted_in_a_row;
  if (report.reason) {
    answer["reason"] = *report.reason;
  }
  return answer;
}

}  // namespace

std::string command_not_found_message(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

std::optional<CommandResult> dispatch_command(Application& app, std::string_view name,
                                              const platform::CommandArgs& args) {
  if (name == "get_config") {
    return get_config(app);
  }
  if (name == "set_config") {
    return set_config(app, args);
  }
  if (name == "input_permission_granted") {
    return nlohmann::ordered_json(app.permission.granted());
  }
  if (name == "request_input_permission") {
    return nlohmann::ordered_json(app.permission.request());
  }
  if (name == "open_permission_settings") {
    app.permission.open_settings();
    return nlohmann::ordered_json(nullptr);
  }
  if (name == "get_presence_report") {
    return get_presence_report(app);
  }
  return std::nullopt;
}

}  // namespace nodvane
