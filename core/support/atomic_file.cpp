#include "core/support/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace nodvane {
namespace {

Error system_error(const std::string& what) {
  return failure(what + ": " + std::strerror(errno));
}

// A settings file kept elsewhere and linked into place (dotfile repositories do this) is
// replaced at its real location, so the link survives.
std::filesystem::path resolve_link(const std::filesystem::path& path) {
  char resolved[PATH_MAX];
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode) &&
      ::realpath(path.c_str(), resolved) != nullptr) {
    return std::filesystem::path(resolved);
  }
  return path;
}

Status write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return system_error("write");
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return success();
}

// Opens a new, uniquely named file beside the target. open() applies the umask to 0666 itself,
// which is why this is not mkstemp (that would give 0600).
int open_temporary(const std::filesystem::path& target, std::filesystem::path& temporary) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = target;
    temporary += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) {
      return fd;
    }
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

Status replace_file_atomically(const std::filesystem::path& path, std::string_view content) {
  const std::filesystem::path target = resolve_link(path);

  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0) {
    // Renaming would replace even a file its owner made read-only; respect that choice, also
    // for root, who would otherwise override it.
    if ((existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
        ::access(target.c_str(), W_OK) != 0) {
      return failure("the settings file is read-only");
    }
    if (!S_ISREG(existing.st_mode)) {
      return failure("the settings path is not a regular file");
    }
  }

  std::filesystem::path temporary;
  const int fd = open_temporary(target, temporary);
  if (fd < 0) {
    return system_error("create " + temporary.string());
  }
  Status status = write_all(fd, content);
  if (status && ::fsync(fd) != 0) {
    status = system_error("fsync");
  }
  if (::close(fd) != 0 && status) {
    status = system_error("close");
  }
  if (status && ::rename(temporary.c_str(), target.c_str()) != 0) {
    status = system_error("rename");
  }
  if (!status) {
    ::unlink(temporary.c_str());
    return status;
  }
  // Make the rename itself durable; a failure here no longer endangers either version.
  const std::filesystem::path directory = target.parent_path().empty() ? "." : target.parent_path();
  if (const int dir_fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
  return success();
}

}  // namespace nodvane
