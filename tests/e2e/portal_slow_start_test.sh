#!/usr/bin/env bash
# A portal that is slow to start, as at login: the bus starts the stand-in RemoteDesktop portal on
# demand, behind `sleep 7` and a gate that this script opens, so the portal cannot answer before
# the script says so.
#   1. The shipped program (switched on, a Wayland session by its variables, its window on a
#      private Xvfb) shows its window while its question to the portal is still out, and once the
#      portal is up it takes the portal route: its first due press asks for a session.
#   2. The dispatch tool's press report says route "unknown" and grant "unknown" (and the
#      permission false) while the portal starts, then route "portal" once it is there: the
#      unanswered question decided nothing, and the portal's arrival was noticed.
#
#   portal_slow_start_test.sh PATH/TO/nodvane PATH/TO/nodvane-dispatch
set -uo pipefail
program=$1
dispatch=$2
here=$(cd "$(dirname "$0")" && pwd)
fake_portal=$here/portal/fake_remote_desktop_portal.py

# shellcheck source=scripts/lib/e2e.sh
source "$here/../../scripts/lib/e2e.sh"
e2e_begin
e2e_start_xvfb

python=/usr/bin/python3
"$python" -c 'import dbus, gi' 2>/dev/null || fail "$python lacks the dbus or gi module"

# The route decision looks at the session's variables: a Wayland session, whose window still goes
# to the X server (GDK's X11 backend), since the test has no compositor.
export XDG_SESSION_TYPE=wayland GDK_BACKEND=x11
# The buses here start nothing but the portal, so there is no accessibility bus for GTK to find.
export NO_AT_BRIDGE=1


# A bus of its own for each part, which starts the portal on the first question to its name. The
# stand-in starts only after `sleep 7` and once the gate file exists; it marks when it was asked
# for and when it is past the gate.
start_bus() { # start_bus PART
  local part=$1
  mkdir -p "$work/$part.services"
  cat >"$work/$part.slow-portal" <<SCRIPT
#!/bin/sh
: >"$work/$part.activated"
sleep 7
while [ ! -e "$work/$part.gate" ]; do sleep 0.1; done
: >"$work/$part.past-gate"
exec "$python" "$fake_portal" --log "$work/$part.calls"
SCRIPT
  chmod +x "$work/$part.slow-portal"
  cat >"$work/$part.services/org.freedesktop.portal.Desktop.service" <<SERVICE
[D-BUS Service]
Name=org.freedesktop.portal.Desktop
Exec=$work/$part.slow-portal
SERVICE
  cat >"$work/$part.bus.conf" <<CONF
<busconfig>
  <type>session</type>
  <listen>unix:dir=$work</listen>
  <servicedir>$work/$part.services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  : >"$work/$part.calls"
  e2e_show_on_failure "$work/$part.calls" "$part: the calls the portal saw"
  dbus-daemon --config-file="$work/$part.bus.conf" --nofork --nopidfile --print-address=3 \
    3>"$work/$part.bus-address" >"$work/$part.bus.log" 2>&1 &
  bus_pid=$!
  e2e_track "$bus_pid"
  e2e_poll 10 test -s "$work/$part.bus-address" || fail "$part: the bus did not start"
  DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/$part.bus-address")
  export DBUS_SESSION_BUS_ADDRESS
}

portal_asked_for_a_session() { grep -q '"CreateSession"' "$work/$1.calls"; }

# --- 1. The shipped program.
e2e_write_settings enabled=true
start_bus program
e2e_start_program "$program"
e2e_poll 30 test -e "$work/program.activated" ||
  fail "the window is up, but the program did not ask the portal (its service was not started)"
[[ ! -e $work/program.past-gate ]] || fail "the portal was past its gate before the script opened it"
: >"$work/program.gate"
e2e_poll 120 portal_asked_for_a_session program ||
  fail "the program did not take the portal route once the portal was up (no CreateSession)"
e2e_quit ctrl+q "the program"
e2e_stop "$bus_pid"
echo "1. the window showed while the portal started; then the program took the portal route"

# --- 2. The dispatch tool's report, switched off: no press asks again, only the portal's
#        arrival can decide the route.
e2e_write_settings enabled=false
start_bus report
coproc TOOL { exec "$dispatch" --presence 2>"$work/tool.err"; }
# shellcheck disable=SC2153 # coproc sets TOOL_PID
tool_pid=$TOOL_PID
e2e_track "$tool_pid"
e2e_show_on_failure "$work/tool.err" "the tool's standard error"
ask() { # ask COMMAND; sets answer
  echo "{\"cmd\": \"$1\"}" >&"${TOOL[1]}" || fail "the tool has gone"
  read -r -t 30 answer <&"${TOOL[0]}" || fail "no answer to $1 within 30 s"
}
starting='{"ok":{"route":"unknown","grant":"unknown","seconds_since_press":null,"seconds_since_input":null,"result":null,"not_counted_in_a_row":0,"reason":null}}'
ask get_presence_report
[[ $answer == "$starting" ]] || fail "while the portal starts the report was $answer"
e2e_poll 30 test -e "$work/report.activated" || fail "the tool's question did not start the portal"
ask input_permission_granted
[[ $answer == '{"ok":false}' ]] || fail "while the portal starts the permission was $answer"
ask get_presence_report
[[ $answer == "$starting" ]] || fail "while the portal starts the report became $answer"
: >"$work/report.gate"
route_is_portal() {
  ask get_presence_report
  [[ $answer == '{"ok":{"route":"portal","grant":"none","seconds_since_press":null,'* ]]
}
e2e_poll 60 route_is_portal || fail "once the portal was up the report said $answer"
! portal_asked_for_a_session report || fail "switched off, the tool still asked for a session"
eval "exec ${TOOL[1]}>&-"
e2e_wait_for_exit "$tool_pid" 30 || fail "the tool still runs after its input ended"
((exit_status == 0)) || fail "the tool ended with status $exit_status"
[[ ! -s $work/tool.err ]] || fail "the tool wrote to standard error"
echo "2. the report said unknown while the portal started, then portal"

echo "slow portal start: all checks passed"
