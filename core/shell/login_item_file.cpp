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

// Removes one file; one that is not there (or a path that names none) counts as removed.
Status remove_file(const std::filesystem::path& file) {
  struct stat info {};
  if (file.empty() || ::lstat(file.c_str(), &info) != 0) {
    return success();
  }
  if (::unlink(file.c_str()) != 0) {
    return failure("cannot remove " + file.string() + ": " + std::strerror(errno));
  }
  return success();
}

// Adds a failed step's text to those before it.
void note_failure(std::string& errors, const Status& status) {
  if (!status) {
    errors += (errors.empty() ? "" : "; ") + status.error().message;
  }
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
  // An old file goes only once the new one is in place: until then it is what still starts the
  // program at login, so a failed enable leaves the person's choice in effect. An old file that
  // cannot be removed is reported rather than passed over, because the program would then start
  // from both; the new file stays, and the next time the item is applied tries again.
  return remove_legacy_files();
}

Status LoginItemFile::disable() {
  // Every file is tried even after one fails, so that as few as possible are left to start the
  // program; the failures are reported together.
  std::string errors;
  note_failure(errors, remove_file(file_));
  note_failure(errors, remove_legacy_files());
  return errors.empty() ? success() : failure(errors);
}

void LoginItemFile::set_legacy_files(std::vector<std::filesystem::path> files) {
  std::erase_if(
      files, [this](const std::filesystem::path& file) { return file.empty() || file == file_; });
  legacy_files_ = std::move(files);
}

Status LoginItemFile::remove_legacy_files() const {
  std::string errors;
  for (const std::filesystem::path& file : legacy_files_) {
    note_failure(errors, remove_file(file));
  }
  return errors.empty() ? success() : failure(errors);
}

}  // namespace nodvane
