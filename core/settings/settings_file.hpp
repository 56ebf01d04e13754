#pragma once

#include <filesystem>
#include <optional>

#include "core/settings/config.hpp"

namespace nodvane {

inline constexpr const char* kApplicationId = "com.nodvane.app";
inline constexpr const char* kSettingsFileName = "config.json";

// The settings file's full path, or none without a home directory. Creates the configuration
// directory (and its parents) on every call; a failure to create it is not an error here.
std::optional<std::filesystem::path> settings_file_path();

// The stored settings, or the default Config on any problem. Never writes, renames or deletes.
Config load_config();
Config load_config_from(const std::optional<std::filesystem::path>& path);

// Replaces the settings file atomically with the indented form; every failure is swallowed,
// leaving the previous file intact.
void save_config(const Config& config);
bool save_config_to(const std::optional<std::filesystem::path>& path, const Config& config);

}  // namespace nodvane
