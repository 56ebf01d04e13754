# shellcheck shell=bash
# The program's page runs in WebKit's web process, a descendant of the program (through the
# sandbox's bwrap processes when WebKit sandboxes it). Sourced after scripts/lib/e2e.sh.
#
#   web_processes PID    prints the pids of PID's WebKitWebProcess descendants, one a line
#   web_process PID      sets web_pid to the one such process; fails unless there is exactly one
#   wait_for_new_web_process PID OLD SECONDS
#                        until PID has one web process and it is not OLD; sets web_pid
#   same_web_process PID OLD WHAT
#                        fails unless OLD is still PID's one web process: no page reloaded in a
#                        new process during WHAT

# True when PID descends from ANCESTOR.
descends_from() { # descends_from PID ANCESTOR
  local pid=$1 parent
  while ((pid > 1)); do
    parent=$(awk '{print $4}' "/proc/$pid/stat" 2>/dev/null) || return 1
    [[ $parent == "$2" ]] && return 0
    pid=$parent
  done
  return 1
}

web_processes() {
  local pid
  # The kernel keeps 15 characters of a process's name.
  for pid in $(pgrep -x WebKitWebProces); do
    # A process killed by a test stays listed, as a zombie, until its parent reaps it.
    [[ $(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null) == Z ]] && continue
    descends_from "$pid" "$1" && echo "$pid"
  done
}

web_process() {
  local found
  found=$(web_processes "$1")
  [[ -n $found && $(wc -l <<<"$found") -eq 1 ]] ||
    fail "expected one web process of the program, found: ${found:-none}"
  # shellcheck disable=SC2034 # the caller reads it
  web_pid=$found
}

has_new_web_process() { # has_new_web_process PID OLD
  local found
  found=$(web_processes "$1")
  [[ -n $found && $(wc -l <<<"$found") -eq 1 && $found != "$2" ]] || return 1
  # shellcheck disable=SC2034 # the caller reads it
  web_pid=$found
}

wait_for_new_web_process() {
  e2e_poll "$3" has_new_web_process "$1" "$2" ||
    fail "no new web process within $3 s (now: $(web_processes "$1" | tr '\n' ' '))"
}

same_web_process() {
  local found
  found=$(web_processes "$1")
  [[ $found == "$2" ]] ||
    fail "the page was reloaded in a new web process during $3 (was $2, now: ${found:-none})"
}
