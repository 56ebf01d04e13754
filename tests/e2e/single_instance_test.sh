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

# shellcheck source=scripts/lib/e2e.sh
source "$(dirname "$0")/../../scripts/lib/e2e.sh"
e2e_begin
e2e_start_xvfb

visible_windows() { xdotool search --onlyvisible --name '^Nodvane$' 2>/dev/null; }

start() { # start NAME: runs the program in the background; sets started_pid
  e2e_start "$1" "$program"
}

window_count_is() { (($(visible_windows | wc -l) == $1)); }
wait_for_windows() { # wait_for_windows COUNT: until COUNT windows titled Nodvane are on screen
  e2e_poll "$e2e_window_seconds" window_count_is "$1"
}

expect_silent() { # expect_silent NAME
  [[ ! -s $work/$1.out && ! -s $work/$1.err ]] || fail "$1 wrote to the terminal"
}

# --- 1. a second start hands over to the running instance
e2e_start_session_bus
start first
first=$started_pid
wait_for_windows 1 || fail "the first start showed no window"
window=$(visible_windows)
sleep 2 # the page loads and the presence loop runs
xdotool windowunmap --sync "$window" || fail "could not unmap the window"
[[ -z $(visible_windows) ]] || fail "the window stayed on screen after unmapping"

start second
second=$started_pid
e2e_wait_for_exit "$second" 60 || fail "the second start still runs after 60 s (windows: $(visible_windows | wc -l))"
((exit_status == 0)) || fail "the second start ended with status $exit_status"
expect_silent second
wait_for_windows 1 || fail "the running window did not come back on screen"
[[ $(visible_windows) == "$window" ]] || fail "the window on screen is not the first start's own"
sleep 1
(($(visible_windows | wc -l) == 1)) || fail "a second window appeared"
kill -0 "$first" 2>/dev/null || fail "the first start ended when the second one began"
[[ ! -e $HOME/.config/com.nodvane.app/config.json ]] || fail "a start wrote the settings file"

# --- 2. after Quit, the next start is the running instance itself
e2e_quit ctrl+q first "$first" "$window"
start third
third=$started_pid
wait_for_windows 1 || fail "a start after the first one quit showed no window"
e2e_quit ctrl+q third "$third" "$(visible_windows)"

e2e_stop_session_bus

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
# Each quit goes to the window of that very process (the list above is in stacking order).
window_of() { xdotool search --all --onlyvisible --pid "$1" --name '^Nodvane$' 2>/dev/null | head -n1; }
window_a=$(window_of "$lone_a")
window_b=$(window_of "$lone_b")
[[ -n $window_a && -n $window_b && $window_a != "$window_b" ]] ||
  fail "without a session bus, the two windows are not one per start ('$window_a', '$window_b')"
e2e_quit ctrl+q "lone instance" "$lone_a" "$window_a"
e2e_quit ctrl+q "lone instance" "$lone_b" "$window_b"

echo "single instance: all checks passed"
