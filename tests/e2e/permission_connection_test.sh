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
e2e_start_xvfb
display=$DISPLAY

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

server_answers() { xdpyinfo -display "$display" >/dev/null 2>&1; }

for round in 1 2 3; do
  ask "question $round with the server running" true
done

e2e_stop "$xvfb_pid"
server_answers && fail "the X server still answers after it was stopped"
for round in 1 2; do
  ask "question $round after the server went away" false
done
kill -0 "$tool_pid" 2>/dev/null || fail "the tool ended when the X server went away"

# A new server on the same display, as after a restart of the session's X server.
Xvfb "$display" -nolisten tcp -screen 0 640x480x24 >"$work/xvfb-again.log" 2>&1 &
e2e_track "$!"
e2e_show_on_failure "$work/xvfb-again.log" "the second X server's log"
e2e_poll 30 server_answers || fail "a second X server on $display did not start"
ask "the question after a new server started" true

eval "exec ${TOOL[1]}>&-"
e2e_wait_for_exit "$tool_pid" 30 || fail "the tool still runs 30 s after the end of its input"
((exit_status == 0)) || fail "the tool ended with status $exit_status"
[[ ! -s $work/tool.err ]] || fail "the tool wrote to standard error"
echo "permission connection: all checks passed"
