#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace nodvane::testing {

// The user id of "nobody": a user that owns none of a test's files.
inline constexpr uid_t kNobody = 65534;

// Runs `body` in a child process with the given user id (when we are root) and returns its exit
// status; root ignores permission bits, so an unwritable directory can only be shown that way.
inline int run_as_user(uid_t uid, const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::getuid() == 0 && (::setgid(uid) != 0 || ::setuid(uid) != 0)) {
      ::_exit(100);
    }
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

}  // namespace nodvane::testing
