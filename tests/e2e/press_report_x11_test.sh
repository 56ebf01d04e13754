#!/usr/bin/env bash
# The press report on X11: switched on under a private Xvfb, the tool's presses are checked against
# the X server's idle time and reported as counted, by the x11 route; until the first press the
# report holds only the route as it stands (x11, decided at once without a probe) and the grant
# (held: the server has XTEST).
#
#   press_report_x11_test.sh PATH/TO/nodvane-dispatch
set -uo pipefail
dispatch=$1

# shellcheck source=scripts/lib/e2e.sh
source "$(dirname "$0")/../../scripts/lib/e2e.sh"
e2e_begin
e2e_start_xvfb
without_session_bus "$work"

# Written before the tool starts: it reads its settings once, at start, and a tool that found no
# file would run on the defaults (weekdays 9 to 5, every 240 s), with no press in this test's wait
# outside those hours.
e2e_write_settings enabled=false
coproc TOOL { exec "$dispatch" --presence 2>"$work/tool.err"; }
tool_pid=$TOOL_PID
e2e_track "$tool_pid"
e2e_show_on_failure "$work/tool.err" "the tool's standard error"
ask() { # ask COMMAND [ARGS_JSON]; sets answer
  echo "{\"cmd\": \"$1\", \"args\": ${2:-{\}}}" >&"${TOOL[1]}" || fail "the tool has gone"
  read -r -t 30 answer <&"${TOOL[0]}" || fail "no answer to $1"
}

# Switched off: no press, and the report holds its nulls but for the route and the grant.
ask get_presence_report
[[ $answer == '{"ok":{"route":"x11","grant":"held","seconds_since_press":null,"seconds_since_input":null,"result":null,"not_counted_in_a_row":0,"reason":null}}' ]] ||
  fail "before any press the report was $answer"

# Switched on through the page's command, as the page does it.
ask get_config
[[ $answer == *'"interval_secs":5'* ]] || fail "the tool did not read the test's settings: $answer"
config=$(sed -e 's/^{"ok"://' -e 's/}$//' <<<"$answer" | sed 's/"enabled":false/"enabled":true/')
ask set_config "{\"config\": $config}"
[[ $answer == *'"enabled":true'* ]] || fail "switching on answered $answer"

counted() {
  ask get_presence_report
  [[ $answer =~ \"route\":\"x11\",\"grant\":\"held\",.*\"result\":\"counted\",\"not_counted_in_a_row\":0,\"reason\":null ]]
}
e2e_poll 60 counted || fail "the report did not say counted by the x11 route: $answer"

eval "exec ${TOOL[1]}>&-"
e2e_wait_for_exit "$tool_pid" 30 || fail "the tool still runs after its input ended"
((exit_status == 0)) || fail "the tool ended with status $exit_status"
[[ ! -s $work/tool.err ]] || fail "the tool wrote to standard error"
echo "press report on X11: all checks passed"
