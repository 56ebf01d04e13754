#include "core/ports/shell_host.hpp"

namespace nodvane::platform {

bool is_app_uri(std::string_view uri) {
  if (!uri.starts_with(kAppOrigin)) {
    return false;
  }
  // "nodvane://localhost" must not be a prefix of another authority such as
  // "nodvane://localhost.example" or "nodvane://localhost:8080".
  const std::string_view rest = uri.substr(kAppOrigin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

bool is_app_origin(std::string_view scheme, std::string_view host, long port) {
  return scheme == kAppScheme && host == kAppHost && port == 0;
}

}  // namespace nodvane::platform
