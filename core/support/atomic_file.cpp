#include "core/support/atomic_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nodvane {
namespace {

// Every temporary file of a target is named "<target's name>.tmp-<pid>-<counter>", so that the
// leftovers of a killed writer can be found again.
constexpr std::string_view kTemporaryInfix = ".tmp-";

Error errno_failure() {
  return failure(std::strerror(errno));
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

// A temporary file beside the target holding the whole new content, flushed to disk. Its writer
// holds an exclusive lock on it until the descriptor is closed, which tells
// remove_stale_temporaries that the file is still in use.
struct Temporary {
  FileDescriptor fd;
  std::filesystem::path name;
};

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

std::filesystem::path directory_of(const std::filesystem::path& target) {
  return target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
}

std::filesystem::path next_temporary_name(const std::filesystem::path& target) {
  static std::atomic<unsigned> counter{0};
  std::filesystem::path name = target;
  name +=
      std::string(kTemporaryInfix) + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  return name;
}

// Whether `name` still refers to the open file `fd`: a file found by name may have been replaced
// or removed by the time it has been opened and locked.
bool names_open_file(const std::filesystem::path& name, int fd) {
  struct stat by_name {};
  struct stat by_descriptor {};
  return ::lstat(name.c_str(), &by_name) == 0 && ::fstat(fd, &by_descriptor) == 0 &&
         S_ISREG(by_name.st_mode) && by_name.st_dev == by_descriptor.st_dev &&
         by_name.st_ino == by_descriptor.st_ino;
}

Status write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno_failure();
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return success();
}

// Gives the file the replaced file's permission bits (before anything is written, so the content
// is never readable more widely than the old file was), the content, and a flush to disk.
Status fill(int fd, std::string_view content, std::optional<mode_t> mode) {
  if (mode && ::fchmod(fd, *mode) != 0) {
    return errno_failure();
  }
  if (auto status = write_all(fd, content); !status) {
    return status;
  }
  if (::fsync(fd) != 0) {
    return errno_failure();
  }
  return success();
}

// The writer's lock. Where the file system has no locks, nothing can tell a running writer from
// a dead one, and remove_stale_temporaries then removes nothing; the save itself goes ahead.
void hold_lock(int fd) {
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

#ifdef O_TMPFILE
// Writes the content into a file that has no name, so that a writer killed meanwhile leaves
// nothing behind, and gives it a temporary name only once it is complete. None when the file
// system or the kernel cannot do this; the caller then writes under a name from the start.
std::optional<Result<Temporary>> write_unnamed(const std::filesystem::path& target,
                                               std::string_view content,
                                               std::optional<mode_t> mode) {
  FileDescriptor fd(::open(directory_of(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
  if (!fd) {
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOSYS) {
      return std::nullopt;
    }
    return Result<Temporary>(errno_failure());
  }
  if (auto status = fill(fd.get(), content, mode); !status) {
    return Result<Temporary>(status.error());
  }
  hold_lock(fd.get());
  // Linking through /proc needs no privilege; AT_EMPTY_PATH serves where /proc is not mounted
  // but the process may use it.
  const std::string by_proc = "/proc/self/fd/" + std::to_string(fd.get());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path name = next_temporary_name(target);
    if (::linkat(AT_FDCWD, by_proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
        (errno != EEXIST && ::linkat(fd.get(), "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0)) {
      return Result<Temporary>(Temporary{std::move(fd), std::move(name)});
    }
    if (errno != EEXIST) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}
#endif

// Creates the temporary file under its name first. open() applies the umask to 0666 itself,
// which is why this is not mkstemp (that would give 0600).
Result<Temporary> write_named(const std::filesystem::path& target, std::string_view content,
                              std::optional<mode_t> mode) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path name = next_temporary_name(target);
    FileDescriptor fd(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd) {
      if (errno == EEXIST) {
        continue;
      }
      return errno_failure();
    }
    hold_lock(fd.get());
    // Between open() and the lock, another process starting up may have taken the unlocked file
    // for a dead writer's and removed it; then the work starts again under a new name.
    if (!names_open_file(name, fd.get())) {
      continue;
    }
    if (auto status = fill(fd.get(), content, mode); !status) {
      ::unlink(name.c_str());
      return status.error();
    }
    return Temporary{std::move(fd), std::move(name)};
  }
  errno = EEXIST;
  return errno_failure();
}

Result<Temporary> write_temporary(const std::filesystem::path& target, std::string_view content,
                                  std::optional<mode_t> mode) {
#ifdef O_TMPFILE
  if (auto unnamed = write_unnamed(target, content, mode)) {
    return std::move(*unnamed);
  }
#endif
  return write_named(target, content, mode);
}

// Makes the rename itself durable; a failure here no longer endangers either version.
void sync_directory(const std::filesystem::path& target) {
  if (const int dir_fd = ::open(directory_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
}

void remove_if_abandoned(const std::filesystem::path& name) {
  FileDescriptor fd(::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    fd = FileDescriptor(::open(name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  }
  // A lock that cannot be had belongs to a writer still at work.
  if (!fd || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    return;
  }
  if (names_open_file(name, fd.get())) {
    ::unlink(name.c_str());
  }
}

enum class Temporaries { UnnamedFirst, NamedOnly };

enum class Access { AsBefore, OwnerOnly };

Status replace(const std::filesystem::path& path, std::string_view content, Temporaries temporaries,
               Access access = Access::AsBefore) {
  const std::filesystem::path target = resolve_link(path);

  std::optional<mode_t> mode;
  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) {
      return failure(std::strerror(EISDIR));
    }
    if (!S_ISREG(existing.st_mode)) {
      return failure("not a regular file");
    }
    // Renaming would replace even a file its owner made read-only; respect that choice, also
    // for root, who would otherwise override it.
    if ((existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
      return failure("the file is read-only");
    }
    if (::access(target.c_str(), W_OK) != 0) {
      return errno_failure();
    }
    mode = existing.st_mode & 07777;
  }
  if (access == Access::OwnerOnly) {
    mode = S_IRUSR | S_IWUSR;
  }

  remove_stale_temporaries(target);
  auto temporary = temporaries == Temporaries::NamedOnly ? write_named(target, content, mode)
                                                         : write_temporary(target, content, mode);
  if (!temporary) {
    return temporary.error();
  }
  const std::filesystem::path& name = temporary.value().name;
  if (::rename(name.c_str(), target.c_str()) != 0) {
    const Error error = errno_failure();
    ::unlink(name.c_str());
    return error;
  }
  sync_directory(target);
  return success();
}

}  // namespace

Status replace_file_atomically(const std::filesystem::path& path, std::string_view content) {
  return replace(path, content, Temporaries::UnnamedFirst);
}

Status replace_private_file_atomically(const std::filesystem::path& path,
                                       std::string_view content) {
  return replace(path, content, Temporaries::UnnamedFirst, Access::OwnerOnly);
}

namespace detail {
Status replace_file_through_named_temporary(const std::filesystem::path& path,
                                            std::string_view content) {
  return replace(path, content, Temporaries::NamedOnly);
}
}  // namespace detail

void remove_stale_temporaries(const std::filesystem::path& path) {
  const std::filesystem::path target = resolve_link(path);
  const std::string prefix = target.filename().string() + std::string(kTemporaryInfix);
  std::vector<std::filesystem::path> candidates;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(directory_of(target), error), end;
       !error && entry != end; entry.increment(error)) {
    if (entry->path().filename().string().starts_with(prefix)) {
      candidates.push_back(entry->path());
    }
  }
  for (const auto& candidate : candidates) {
    remove_if_abandoned(candidate);
  }
}

}  // namespace nodvane
