// macOS paths: ~/Library/Application Support/<app id> and the running executable through dyld.
// Needs nothing beyond libSystem. Inside the application bundle the executable is
// Nodvane.app/Contents/MacOS/Nodvane, so that is the path the login item starts.

#include <mach-o/dyld.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/ports/platform.hpp"
#include "core/settings/config_directory.hpp"
#include "core/settings/settings_file.hpp"

namespace nodvane::platform {

std::optional<std::filesystem::path> user_config_directory() {
  return macos_config_directory(process_environment(), kApplicationId);
}

std::optional<std::filesystem::path> executable_path() {
  // The first call tells the size needed when PATH_MAX is not enough.
  std::uint32_t size = PATH_MAX;
  std::vector<char> buffer(size);
  if (::_NSGetExecutablePath(buffer.data(), &size) != 0) {
    buffer.resize(size);
    if (::_NSGetExecutablePath(buffer.data(), &size) != 0) {
      return std::nullopt;
    }
  }
  // The path dyld reports may hold symbolic links and "..": resolve it.
  char resolved[PATH_MAX];
  if (::realpath(buffer.data(), resolved) == nullptr) {
    return std::nullopt;
  }
  return std::filesystem::path(resolved);
}

}  // namespace nodvane::platform
