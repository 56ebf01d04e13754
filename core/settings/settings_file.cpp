/*
 * Reads and writes the settings as one JSON text. The functions without a path argument look the
 * path up anew on each call and hand it to their `_from` and `_to` partners, which do the work on
 * whatever path they get. Loading reads the bytes, checks them as UTF-8 and then decodes them,
 * while saving passes the first failure back as a Status.
 */
#include "core/settings/settings_file.hpp"

#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "core/ports/platform.hpp"
#include "core/settings/config_json.hpp"
#include "core/settings/utf8.hpp"
#include "core/support/atomic_file.hpp"

namespace nodvane {
namespace {

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  std::ostringstream content;
  // Inserting an empty file's buffer sets failbit on `content`, not on `in`, so an empty file
  // comes back as an empty string, not as none.
  content << in.rdbuf();
  if (in.bad()) {
    return std::nullopt;
  }
  return std::move(content).str();
}

}  // namespace

std::optional<std::filesystem::path> settings_file_path() {
  auto directory = platform::user_config_directory();
  if (!directory) {
    return std::nullopt;
  }
  // A failure to create the directory shows up later, when the file cannot be read or written.
  std::error_code ignored;
  std::filesystem::create_directories(*directory, ignored);
  return *directory / kSettingsFileName;
}

Config load_config() {
  return load_config_from(settings_file_path());
}

Config load_config_from(const std::optional<std::filesystem::path>& path) {
  if (!path) {
    return Config{};
  }
  std::error_code error;
  // With an error_code this returns false instead of throwing, so a missing file or a directory
  // simply yields the defaults.
  if (!std::filesystem::is_regular_file(*path, error)) {
    return Config{};
  }
  const auto text = read_whole_file(*path);
  if (!text || !is_valid_utf8(*text)) {
    return Config{};
  }
  auto config = read_config_text(*text);
  return config ? std::move(config).value() : Config{};
}

Status save_config(const Config& config) {
  return save_config_to(settings_file_path(), config);
}

Status save_config_to(const std::optional<std::filesystem::path>& path, const Config& config) {
  if (!path) {
    return failure("could not save settings: no home directory is known");
  }
  if (auto status = replace_file_atomically(*path, write_config_indented(config)); !status) {
    return failure("could not save settings to " + path->string() + ": " + status.error().message);
  }
  return success();
}

void remove_stale_save_files() {
  if (const auto path = settings_file_path()) {
    remove_stale_temporaries(*path);
  }
}

}  // namespace nodvane
