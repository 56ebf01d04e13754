#include "platform/linux/portal_restore_token.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

#include "core/support/atomic_file.hpp"

namespace nodvane::platform {
namespace {

// Portals hand out UUID-like texts; anything far longer, or holding control characters or
// spaces, is not a token this program wrote, and is not passed on to the portal.
constexpr std::size_t kLongestToken = 512;

bool looks_like_token(const std::string& text) {
  if (text.empty() || text.size() > kLongestToken) {
    return false;
  }
  for (const char c : text) {
    if (static_cast<unsigned char>(c) <= ' ' || c == '\x7f') {
      return false;
    }
  }
  return true;
}

}  // namespace

std::filesystem::path restore_token_path(const std::filesystem::path& config_directory) {
  return config_directory / "remote-desktop-token";
}

std::optional<std::string> load_restore_token(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  std::string text;
  text.resize(kLongestToken + 2);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (!text.empty() && text.back() == '\n') {
    text.pop_back();
  }
  if (!looks_like_token(text)) {
    return std::nullopt;
  }
  return text;
}

void store_restore_token(const std::filesystem::path& file, const std::string& token) {
  if (!looks_like_token(token)) {
    drop_restore_token(file);
    return;
  }
  std::error_code ignored;
  std::filesystem::create_directories(file.parent_path(), ignored);
  (void)replace_private_file_atomically(file, token + "\n");
}

void drop_restore_token(const std::filesystem::path& file) {
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
}

}  // namespace nodvane::platform
