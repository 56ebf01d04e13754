#pragma once

#include <filesystem>
#include <optional>

#include "core/settings/config.hpp"
#include "core/support/result.hpp"

namespace nodvane {

inline constexpr const char* kApplicationId = "com.nodvane.app";
inline constexpr const char* kSettingsFileName = "config.json";

// The settings file's full path, or none without a home directory. Creates the configuration
// directory (and its parents) on every call; a failure to create it is not an error here.
std::optional<std::filesystem::path> settings_file_path();

// The stored settings, or the default Config on any problem. Never writes, renames or deletes.
Config load_config();
Config load_config_from(const std::optional<std::filesystem::path>& path);

// Replaces the settings file atomically with the indented form. A failure leaves the previous
// file intact and comes back as "could not save settings to PATH: REASON", a text meant to be
// shown to the user unchanged.
Status save_config(const Config& config);
Status save_config_to(const std::optional<std::filesystem::path>& path, const Config& config);

// Removes what saves killed halfway left beside the settings file. Run once at start.
void remove_stale_save_files();

}  // namespace nodvane
