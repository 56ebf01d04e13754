/*
 * Keeps one token in a file and lets only UUID-shaped text through: loading and storing share one
 * shape check, and both delete the file when it fails.
 */
#include "platform/linux/portal_restore_token.hpp"

#include <cctype>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/support/atomic_file.hpp"

namespace nodvane::platform {
namespace {}  // namespace

bool restore_token_is_uuid(std::string_view text) {
  constexpr std::string_view kShape = "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx";
  if (text.size() != kShape.size()) {
    return false;
  }
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const bool hyphen = kShape[i] == '-';
    // Text and shape must agree on where hyphens stand: a digit at index 8 fails, as does a hyphen
    // at index 0. The cast is needed because isxdigit is undefined for negative char values.
    if (hyphen != (text[i] == '-') ||
        (!hyphen && std::isxdigit(static_cast<unsigned char>(text[i])) == 0)) {
      return false;
    }
  }
  return true;
}

std::filesystem::path restore_token_path(const std::filesystem::path& config_directory) {
  return config_directory / "remote-desktop-token";
}

std::optional<std::string> load_restore_token(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  std::string text;
  // A stored token takes 37 bytes, 36 characters and a newline. The larger buffer lets an overlong
  // file show its excess and fail the size check instead of being cut to fit.
  text.resize(64);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (!text.empty() && text.back() == '\n') {
    text.pop_back();
  }
  if (!restore_token_is_uuid(text)) {
    // Not a token a portal gave: x-d-p would refuse the whole session over it.
    drop_restore_token(file);
    return std::nullopt;
  }
  return text;
}

void store_restore_token(const std::filesystem::path& file, const std::string& token) {
  if (!restore_token_is_uuid(token)) {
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
