#include "core/shell/login_item_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/support/atomic_file.hpp"

namespace nodvane {
namespace {

Status check_program(const std::filesystem::path& program) {
  const std::string text = program.string();
  if (text.empty() || text.front() != '/') {
    return failure("the program path is not absolute");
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
  return replace_file_atomically(file_, content_);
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
