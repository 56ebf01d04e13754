#!/usr/bin/env bash
# The input route decision and the permission answer on Wayland, asked as the page asks it.
#   1. Under sway, with no portal (no session bus), the tool started without --route comes to
#      answer "allowed" (the decision is taken behind the first question, which may still answer
#      "not allowed"): it found no portal, probed the compositor and found
#      zwp_virtual_keyboard_manager_v1.
#   2. The answer follows the compositor over the connection the tool keeps: "not allowed", within
#      the tool's bound, while sway is stopped (SIGSTOP) and does not answer; "allowed" again once
#      it runs on; "not allowed" once it has gone; "allowed" from a new sway on the same socket.
#      The tool goes on throughout, silently.
#   3. Under a compositor that does not offer the manager (headless mutter), "not allowed", with
#      the session's own route and with the virtual-keyboard route forced; the press report names
#      the route once it is decided (none, or the forced one) and the grant none.
#
#   sway_route_test.sh PATH/TO/nodvane-dispatch
set -uo pipefail
dispatch_source=$1

# shellcheck source=scripts/lib/e2e.sh
source "$(dirname "$0")/../../scripts/lib/e2e.sh"
# shellcheck source=tests/e2e/sway_session.sh
source "$(dirname "$0")/sway_session.sh"
e2e_begin
sway_prepare
command -v mutter >/dev/null || fail "mutter is not installed (scripts/setup.sh installs it)"
dispatch=$(sway_copy "$dispatch_source")
permission='{"cmd": "input_permission_granted"}'

# --- 1. A fresh tool: the first question starts the route decision, which ends in "allowed".
sway_start "first sway"
coproc TOOL { exec "${sway_client[@]}" "$dispatch" 2>"$work/tool.err"; }
# shellcheck disable=SC2153 # coproc sets TOOL_PID
tool_pid=$TOOL_PID
e2e_track "$tool_pid"
e2e_show_on_failure "$work/tool.err" "the tool's standard error"

question() { # question WHEN: one question; the tool must answer within 30 s whatever sway does
  echo "$permission" >&"${TOOL[1]}" || fail "$1: the tool has gone"
  read -r -t 30 reply <&"${TOOL[0]}" || fail "$1: no answer within 30 s (the tool ended or hangs)"
}
ask() { # ask WHEN EXPECTED
  question "$1"
  [[ $reply == "{\"ok\":$2}" ]] || fail "$1: the answer was $reply, expected $2"
}
decided_allowed() {
  question "a question while the route is decided"
  [[ $reply == '{"ok":true}' || $reply == '{"ok":false}' ]] || fail "the tool answered $reply"
  [[ $reply == '{"ok":true}' ]]
}
e2e_poll 30 decided_allowed || fail "under sway the tool without --route still answered $reply after 30 s"

# --- 2. Many questions over the connection the tool keeps.
ask "the first question under sway once decided" true
ask "the second question under sway" true
kill -STOP "$sway_pid"
ask "a question while sway is stopped" false
kill -CONT "$sway_pid"
ask "a question once sway runs on" true

first_socket=$sway_socket
e2e_stop "$sway_pid"
ask "a question after sway went away" false
kill -0 "$tool_pid" 2>/dev/null || fail "the tool ended when sway went away"
sway_start "second sway"
[[ $sway_socket == "$first_socket" ]] ||
  fail "the second sway took socket $sway_socket, not $first_socket (the tool still uses that)"
ask "a question under the second sway" true

eval "exec ${TOOL[1]}>&-"
e2e_wait_for_exit "$tool_pid" 30 || fail "the tool still runs 30 s after the end of its input"
((exit_status == 0)) || fail "the tool ended with status $exit_status"
[[ ! -s $work/tool.err ]] || fail "the tool wrote to standard error"
e2e_stop "$sway_pid"

# --- 3. A compositor without the manager: mutter, on a session bus of its own that the tool does
#        not get (so no portal answers the tool either).
mutter_runtime=$work/mutter-runtime
mkdir -m 0700 "$mutter_runtime"
((EUID != 0)) || chown "$sway_user:$sway_user" "$mutter_runtime"
as_mutter_user=("${sway_as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$HOME"
  XDG_RUNTIME_DIR="$mutter_runtime" DBUS_SESSION_BUS_ADDRESS="unix:path=$mutter_runtime/bus")
e2e_start mutter-bus "${as_mutter_user[@]}" dbus-daemon --session --nofork --nopidfile \
  --address="unix:path=$mutter_runtime/bus"
bus_pid=$started_pid
bus_is_up() {
  kill -0 "$bus_pid" 2>/dev/null || fail "the session bus for mutter ended before it was ready"
  [[ -S $mutter_runtime/bus ]]
}
e2e_poll 30 bus_is_up || fail "the session bus for mutter did not start within 30 s"
e2e_start mutter "${as_mutter_user[@]}" mutter --headless --wayland --no-x11 \
  --wayland-display=wayland-route-test --virtual-monitor 800x600
mutter_pid=$started_pid
mutter_is_up() {
  kill -0 "$mutter_pid" 2>/dev/null || fail "mutter ended before it was ready"
  [[ -S $mutter_runtime/wayland-route-test ]]
}
e2e_poll 60 mutter_is_up || fail "mutter did not open its Wayland socket within 60 s"
under_mutter=("${sway_as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$HOME"
  XDG_RUNTIME_DIR="$mutter_runtime" WAYLAND_DISPLAY=wayland-route-test
  DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus")
# mutter answers Wayland clients and offers them a seat, so a "no" can only mean the manager.
e2e_start wev-under-mutter "${under_mutter[@]}" stdbuf -oL wev
wev_pid=$started_pid
wev_sees_seat() {
  kill -0 "$wev_pid" 2>/dev/null || fail "wev ended under mutter"
  grep -q 'wl_seat\] name' "$work/wev-under-mutter.out"
}
e2e_poll 60 wev_sees_seat || fail "wev saw no seat under mutter within 60 s"
e2e_stop "$wev_pid"
for route in "" --route=virtual-keyboard; do
  expected=${route#--route=}
  coproc MUTTER_TOOL { exec "${under_mutter[@]}" "$dispatch" $route 2>"$work/mutter-tool.err"; }
  # shellcheck disable=SC2153 # coproc sets MUTTER_TOOL_PID
  mutter_tool_pid=$MUTTER_TOOL_PID
  e2e_track "$mutter_tool_pid"
  report() { # the tool's press report; sets reply
    echo '{"cmd": "get_presence_report"}' >&"${MUTTER_TOOL[1]}" || fail "the tool under mutter has gone"
    read -r -t 30 reply <&"${MUTTER_TOOL[0]}" || fail "the tool under mutter did not answer within 30 s"
  }
  decided() { report && [[ $reply != *'"route":"unknown"'* ]]; }
  e2e_poll 30 decided || fail "under mutter the route was still unknown after 30 s: $reply"
  [[ $reply == "{\"ok\":{\"route\":\"${expected:-none}\",\"grant\":\"none\","* ]] ||
    fail "under mutter the tool ${route:-without --route} reported $reply"
  echo "$permission" >&"${MUTTER_TOOL[1]}"
  read -r -t 30 answer <&"${MUTTER_TOOL[0]}" || fail "the tool under mutter did not answer"
  [[ $answer == '{"ok":false}' ]] ||
    fail "under mutter the tool ${route:-without --route} answered '$answer', expected not allowed"
  eval "exec ${MUTTER_TOOL[1]}>&-"
  e2e_wait_for_exit "$mutter_tool_pid" 30 || fail "the tool under mutter did not end with its input"
  ((exit_status == 0)) || fail "the tool under mutter ended with status $exit_status"
  [[ ! -s $work/mutter-tool.err ]] || fail "the tool under mutter wrote to standard error"
done
e2e_stop "$mutter_pid"
e2e_stop "$bus_pid"

echo "sway route: all checks passed"
