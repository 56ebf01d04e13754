#!/usr/bin/env bash
# One running instance per user session. On a private Xvfb:
#   1. with a session bus of the test's own: a second start while the program runs exits 0 at once
#      and says nothing, no second window appears, and the running window comes back on screen
#      (it is unmapped first, as a minimised or hidden window would be);
#   2. once the first instance has quit, a new start runs normally (the id is free again);
#   3. with no session bus at all, every start runs on its own: two starts, two windows.
#
#   single_instance_test.sh PATH/TO/nodvane
set -uo pipefail
program=$1

work=$(mktemp -d)
xvfb_pid=
session_bus_pid=
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}" "$session_bus_pid" "$xvfb_pid"; do
    [[ -n $pid ]] && kill "$pid" 2>/dev/null
  done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  local file
  for file in "$work"/*.out "$work"/*.err; do
    [[ -s $file ]] && { echo "--- ${file##*/}:" >&2; cat "$file" >&2; }
  done
  exit 1
}

# shellcheck source=scripts/lib/xvfb.sh
source "$(dirname "$0")/../../scripts/lib/xvfb.sh"
# shellcheck source=scripts/lib/session_bus.sh
source "$(dirname "$0")/../../scripts/lib/session_bus.sh"
start_xvfb "$work" || fail "Xvfb did not start"
export HOME=$work/home
mkdir -p "$HOME"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME WAYLAND_DISPLAY

visible_windows() { xdotool search --onlyvisible --name '^Nodvane$' 2>/dev/null; }

start() { # start NAME: runs the program in the background; sets started_pid
  "$program" >"$work/$1.out" 2>"$work/$1.err" &
  started_pid=$!
  pids+=("$started_pid")
}

wait_for_windows() { # wait_for_windows COUNT: until COUNT windows titled Nodvane are on screen
  for _ in $(seq 600); do
    (($(visible_windows | wc -l) == $1)) && return 0
    sleep 0.1
  done
  return 1
}

wait_for_exit() { # wait_for_exit PID SECONDS: sets exit_status, or fails when still running
  for _ in $(seq $(($2 * 10))); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$1" 2>/dev/null && return 1
  wait "$1"
  exit_status=$?
}

expect_silent() { # expect_silent NAME
  [[ ! -s $work/$1.out && ! -s $work/$1.err ]] || fail "$1 wrote to the terminal"
}

quit_with_ctrl_q() { # quit_with_ctrl_q PID WINDOW NAME
  xdotool windowfocus --sync "$2" key --clearmodifiers ctrl+q || fail "$3: could not press Ctrl+Q"
  wait_for_exit "$1" 30 || fail "$3 still runs 30 s after Ctrl+Q"
  ((exit_status == 0)) || fail "$3 ended with status $exit_status"
  expect_silent "$3"
}

# --- 1. a second start hands over to the running instance
start_session_bus "$work" || fail "dbus-daemon did not start"
start first
first=$started_pid
wait_for_windows 1 || fail "the first start showed no window"
window=$(visible_windows)
sleep 2 # the page loads and the presence loop runs
xdotool windowunmap --sync "$window" || fail "could not unmap the window"
[[ -z $(visible_windows) ]] || fail "the window stayed on screen after unmapping"

start second
second=$started_pid
wait_for_exit "$second" 60 || fail "the second start still runs after 60 s (windows: $(visible_windows | wc -l))"
((exit_status == 0)) || fail "the second start ended with status $exit_status"
expect_silent second
wait_for_windows 1 || fail "the running window did not come back on screen"
[[ $(visible_windows) == "$window" ]] || fail "the window on screen is not the first start's own"
sleep 1
(($(visible_windows | wc -l) == 1)) || fail "a second window appeared"
kill -0 "$first" 2>/dev/null || fail "the first start ended when the second one began"
[[ ! -e $HOME/.config/com.nodvane.app/config.json ]] || fail "a start wrote the settings file"

# --- 2. after Quit, the next start is the running instance itself
quit_with_ctrl_q "$first" "$window" first
start third
third=$started_pid
wait_for_windows 1 || fail "a start after the first one quit showed no window"
quit_with_ctrl_q "$third" "$(visible_windows)" third

kill "$session_bus_pid"
wait "$session_bus_pid" 2>/dev/null
session_bus_pid=

# --- 3. without a session bus every start is a lone instance
without_session_bus "$work"
start lone-a
lone_a=$started_pid
wait_for_windows 1 || fail "without a session bus, the first start showed no window"
start lone-b
lone_b=$started_pid
wait_for_windows 2 || fail "without a session bus, the second start showed no window of its own"
for name in lone-a lone-b; do
  expect_silent "$name"
done
read -r window_a window_b < <(visible_windows | tr '\n' ' ')
quit_with_ctrl_q "$lone_a" "$window_a" "lone instance"
quit_with_ctrl_q "$lone_b" "$window_b" "lone instance"

echo "single instance: all checks passed"
