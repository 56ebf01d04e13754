/*
 * Holds the file handling of a login item as three separate steps that keep no state: check the
 * program, write the item, remove it. write_item does not check the program itself, so a caller
 * runs check_program first.
 */
#include "core/shell/login_item_files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/support/atomic_file.hpp"

namespace nodvane::login_item_files {

Status check_program(const std::filesystem::path& program) {
  const std::string text = program.string();
  if (text.empty() || text.front() != '/') {
    return failure("the program path is not absolute");
  }
  struct stat info {};
  // stat follows links, so a link whose target is gone counts as a missing program.
  if (::stat(text.c_str(), &info) != 0) {
    return failure("the program does not exist");
  }
  return success();
}

Status write_item(const std::filesystem::path& file, std::string_view content) {
  const std::filesystem::path folder = file.parent_path();
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 && ::mkdir(folder.c_str(), 0777) != 0) {
    return failure("cannot create " + folder.string() + ": " + std::strerror(errno));
  }
  // Written through a temporary file so that the login system never reads half an entry.
  return replace_file_atomically(file, content);
}

Status remove_item(const std::filesystem::path& file) {
  struct stat info {};
  // lstat looks at the link itself, so a dangling link is still found and unlinked.
  if (::lstat(file.c_str(), &info) != 0) {
    return success();
  }
  if (::unlink(file.c_str()) != 0) {
    return failure("cannot remove " + file.string() + ": " + std::strerror(errno));
  }
  return success();
}

}  // namespace nodvane::login_item_files
