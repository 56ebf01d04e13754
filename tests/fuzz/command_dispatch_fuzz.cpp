// Feeds arbitrary bytes, as the JSON text of a call's arguments, through the bridge's reading of
// a call to every command, as the page's calls arrive. Nothing may crash or throw; a command
// without arguments always answers; set_config either fails with its prefixed text and leaves
// the stored settings alone, or stores what it answers; an unknown name is never handled.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/settings/config_json.hpp"
#include "core/shell/command_args.hpp"
#include "core/shell/commands.hpp"

namespace {

constexpr std::string_view kSetConfigPrefix = "invalid args `config` for command `set_config`: ";

void require(bool condition) {
  if (!condition) {
    std::abort();
  }
}

std::string& settings_folder() {
  static auto* folder = new std::string;
  return *folder;
}

extern "C" void remove_settings_folder() {
  std::error_code ignored;
  std::filesystem::remove_all(settings_folder(), ignored);
}

// One application for the whole run, its settings saved under a private temporary folder that
// goes away when the run ends.
nodvane::Application& application() {
  static nodvane::Application* app = [] {
    std::string& folder = settings_folder();
    folder = (std::filesystem::temp_directory_path() / "nodvane-fuzz-XXXXXX").string();
    require(mkdtemp(folder.data()) != nullptr);
    std::atexit(remove_settings_folder);
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    auto* made = new nodvane::Application;
    made->permission = nodvane::InputPermission::fixed(true);
    made->store = nodvane::SettingsStore::create(nodvane::Config{});
    return made;
  }();
  return *app;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nodvane::Application& app = application();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string call_text = R"({"cmd":"set_config","args":)" + std::string(text) + "}";
  std::optional<nodvane::PageCall> call = nodvane::read_page_call(call_text);
  if (!call) {
    return 0;  // not JSON at all: the bridge answers "invalid command call"
  }
  const nodvane::platform::CommandArgs& args = call->args;

  for (const char* name : {"get_config", "input_permission_granted", "request_input_permission",
                           "open_permission_settings", "get_presence_report"}) {
    const auto answer = nodvane::dispatch_command(app, name, args);
    require(answer.has_value() && answer->ok());
  }
  require(!nodvane::dispatch_command(app, "set_config ", args).has_value());

  const nodvane::Config before = app.store->snapshot();
  const auto answer = nodvane::dispatch_command(app, "set_config", args);
  require(answer.has_value());
  if (answer->ok()) {
    const auto stored = nodvane::dispatch_command(app, "get_config", args);
    require(stored.has_value() && stored->ok() && stored->value() == answer->value());
    const auto reread = nodvane::read_config_value(nlohmann::json::parse(answer->value().dump()));
    require(reread.ok() && reread.value() == app.store->snapshot());
  } else {
    require(answer->error().message.starts_with(kSetConfigPrefix));
    require(app.store->snapshot() == before);
  }
  return 0;
}
