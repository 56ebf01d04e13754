#pragma once

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace nodvane::testing {

// The user id of "nobody": a user that owns none of a test's files.
inline constexpr uid_t kNobody = 65534;

// Becomes `uid` completely when we are root: no supplementary groups (root's would otherwise stay
// and open group-writable files), the group of the same number, then the user. Does nothing for
// anyone else, who cannot change user. Returns false when the switch failed part-way; the caller
// must not go on as a half-changed process.
inline bool become_user(uid_t uid) {
  if (::getuid() != 0) {
    return true;
  }
  return ::setgroups(0, nullptr) == 0 && ::setgid(uid) == 0 && ::setuid(uid) == 0;
}

// Whether root can switch to `uid` here (a container may forbid it). Tried in a child, so that
// this process stays root.
inline bool can_become_user(uid_t uid) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::_exit(become_user(uid) && ::getuid() == uid ? 0 : 1);
  }
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// Runs `body` in a child process with the given user id (when we are root) and returns its exit
// status; root ignores permission bits, so an unwritable directory can only be shown that way.
inline int run_as_user(uid_t uid, const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (!become_user(uid)) {
      ::_exit(100);
    }
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

}  // namespace nodvane::testing
