#include "core/shell/login_item_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/settings/utf8.hpp"
#include "core/support/atomic_file.hpp"

namespace nodvane {
namespace {

// A control character (C0, DEL or C1) anywhere in the path.
bool has_control_character(std::string_view utf8) {
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    const bool c1 = byte == 0xC2 && i + 1 < utf8.size() &&
                    static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(utf8[i + 1]) <= 0x9F;
    if (byte < 0x20 || byte == 0x7F || c1) {
      return true;
    }
  }
  return false;
}

// The login system reads its file as UTF-8 text in which a control character cannot stand for
// itself: launchd drops a property list it cannot parse and a desktop session skips an entry it
// cannot read, both without a word. Such a path is refused here, where the user can be told.
Status check_program(const std::filesystem::path& program) {
  const std::string text = program.string();
  if (text.empty() || text.front() != '/') {
    return failure("the program path is not absolute");
  }
  if (!is_valid_utf8(text)) {
    return failure("the program path is not valid UTF-8");
  }
  if (has_control_character(text)) {
    return failure("the program path contains control characters");
  }
  struct stat info {};
  if (::stat(text.c_str(), &info) != 0) {
    return failure("the program does not exist");
  }
  return success();
}

}  // namespace

LoginItemFile::LoginItemFile(std::filesystem::path file, std::string content,
                             std::filesystem::path program)
    : file_(std::move(file)), content_(std::move(content)), program_(std::move(program)) {}

Status LoginItemFile::enable() {
  if (refusal_) {
    return failure(*refusal_);
  }
  if (auto status = check_program(program_); !status) {
    return status;
  }
  if (file_.empty()) {
    return failure("no home directory");
  }
  const std::filesystem::path folder = file_.parent_path();
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 && ::mkdir(folder.c_str(), 0777) != 0) {
    return failure("cannot create " + folder.string() + ": " + std::strerror(errno));
  }
  // Written through a temporary file so that the login system never reads half an entry.
  if (auto status = replace_file_atomically(file_, content_); !status) {
    return failure("cannot write " + file_.string() + ": " + status.error().message);
  }
  return success();
}

Status LoginItemFile::disable() {
  struct stat info {};
  if (file_.empty() || ::lstat(file_.c_str(), &info) != 0) {
    return success();
  }
  if (::unlink(file_.c_str()) != 0) {
    return failure("cannot remove " + file_.string() + ": " + std::strerror(errno));
  }
  return success();
}

}  // namespace nodvane
