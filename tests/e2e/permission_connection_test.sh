#!/usr/bin/env bash
# The input permission on X11, asked as the page asks it: again and again over the connection the
# program keeps. The answer follows the X server: allowed while it runs, "not allowed" once it
# has gone away (the program goes on, silently), and allowed again from a new server on the same
# display.
#
#   permission_connection_test.sh PATH/TO/nodvane-dispatch
set -uo pipefail
dispatch=$1

# shellcheck source=scripts/lib/e2e.sh
source "$(dirname "$0")/../../scripts/lib/e2e.sh"
e2e_begin

# The server is started twice on one display number, so the test picks the number itself, far
# above the low numbers that other tests' servers take (Xvfb -displayfd hands out the lowest free
# one), and checks that the server answering is its own.
display=
for number in $(shuf -i 300-399); do
  if [[ ! -e /tmp/.X11-unix/X$number && ! -e /tmp/.X$number-lock ]]; then
    display=":$number"
    break
  fi
done
[[ -n $display ]] || fail "no free display number between 300 and 399"
export DISPLAY=$display
server_pid=
server_answers() { xdpyinfo -display "$display" >/dev/null 2>&1; }
own_server_answers() { # fails at once when our server has ended
  kill -0 "$server_pid" 2>/dev/null || fail "the X server for $display ended (see its log)"
  server_answers
}
start_server() { # start_server NAME
  Xvfb "$display" -nolisten tcp -noreset -screen 0 640x480x24 >"$work/$1.log" 2>&1 &
  server_pid=$!
  e2e_track "$server_pid"
  e2e_show_on_failure "$work/$1.log" "the log of the $1"
  e2e_poll 30 own_server_answers || fail "the $1 on $display did not start"
}
start_server "first X server"

coproc TOOL { "$dispatch" 2>"$work/tool.err"; }
tool_pid=$TOOL_PID
e2e_track "$tool_pid"
e2e_show_on_failure "$work/tool.err" "the tool's standard error"

ask() { # ask WHEN EXPECTED: one question, answered within 30 s
  local answer
  echo '{"cmd": "input_permission_granted"}' >&"${TOOL[1]}" || fail "$1: the tool has gone"
  read -r -t 30 answer <&"${TOOL[0]}" || fail "$1: no answer (the tool has ended or hangs)"
  [[ $answer == "{\"ok\":$2}" ]] || fail "$1: the answer was $answer, expected $2"
}

for round in 1 2 3; do
  ask "question $round with the server running" true
done

e2e_stop "$server_pid"
server_answers && fail "an X server still answers on $display after ours was stopped"
for round in 1 2; do
  ask "question $round after the server went away" false
done
kill -0 "$tool_pid" 2>/dev/null || fail "the tool ended when the X server went away"

# A new server on the same display, as after a restart of the session's X server.
start_server "second X server"
ask "the question after a new server started" true

eval "exec ${TOOL[1]}>&-"
e2e_wait_for_exit "$tool_pid" 30 || fail "the tool still runs 30 s after the end of its input"
((exit_status == 0)) || fail "the tool ended with status $exit_status"
[[ ! -s $work/tool.err ]] || fail "the tool wrote to standard error"
echo "permission connection: all checks passed"
