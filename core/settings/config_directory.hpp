#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace nodvane {

// Reads one environment variable; none when unset. Injected so that the path rules can be tested
// without touching the process environment.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view)>;
EnvironmentLookup process_environment();

// The home directory: HOME when set and not empty, else the user database's entry for the
// current user id.
std::optional<std::filesystem::path> home_directory(const EnvironmentLookup& env);

// The base of per-user configuration on Linux: XDG_CONFIG_HOME when it is an absolute path, else
// <home>/.config.
std::optional<std::filesystem::path> xdg_config_home(const EnvironmentLookup& env);

// Linux: $XDG_CONFIG_HOME/<app id> when XDG_CONFIG_HOME is an absolute path, else
// <home>/.config/<app id>.
std::optional<std::filesystem::path> xdg_config_directory(const EnvironmentLookup& env,
                                                          std::string_view app_id);

// macOS: <home>/Library/Application Support/<app id>.
std::optional<std::filesystem::path> macos_config_directory(const EnvironmentLookup& env,
                                                            std::string_view app_id);

}  // namespace nodvane
