/*
 * Derives the per-user settings directory for Linux and macOS from an injected environment lookup.
 * Both platform functions rest on home_directory, the Linux one through xdg_config_home. A missing
 * home comes back as an empty optional and is passed up, so no path is built from nothing.
 */
#include "core/settings/config_directory.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace nodvane {

EnvironmentLookup process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    // The copy supplies the terminating null that getenv needs and a string_view does not promise.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) {
      return std::nullopt;
    }
    return std::string(value);
  };
}

std::optional<std::filesystem::path> home_directory(const EnvironmentLookup& env) {
  if (auto home = env("HOME"); home && !home->empty()) {
    return std::filesystem::path(*home);
  }
  long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when the system states no size, hence the fallback of 16384 bytes.
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
    return std::nullopt;
  }
  // pw_dir points into `buffer`, so the text must be copied into the path before this function
  // returns.
  return std::filesystem::path(found->pw_dir);
}

std::optional<std::filesystem::path> xdg_config_home(const EnvironmentLookup& env) {
  // The XDG rules ignore a relative XDG_CONFIG_HOME; so do we, rather than scatter settings
  // relative to whatever the working directory happens to be.
  if (auto base = env("XDG_CONFIG_HOME"); base && !base->empty() && base->front() == '/') {
    return std::filesystem::path(*base);
  }
  auto home = home_directory(env);
  if (!home) {
    return std::nullopt;
  }
  return *home / ".config";
}

std::optional<std::filesystem::path> xdg_config_directory(const EnvironmentLookup& env,
                                                          std::string_view app_id) {
  auto base = xdg_config_home(env);
  if (!base) {
    return std::nullopt;
  }
  return *base / app_id;
}

std::optional<std::filesystem::path> macos_config_directory(const EnvironmentLookup& env,
                                                            std::string_view app_id) {
  auto home = home_directory(env);
  if (!home) {
    return std::nullopt;
  }
  return *home / "Library" / "Application Support" / app_id;
}

}  // namespace nodvane
