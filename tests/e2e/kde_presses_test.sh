#!/usr/bin/env bash
# Key presses on a KDE Plasma Wayland desktop (headless KWin, KDE's RemoteDesktop portal), seen
# the way the desktop sees them:
#   a. the shipped program, switched on in its settings, runs as a Wayland client (there is no X
#      server); its first due press asks through the portal, which KDE grants for the keyboard
#      without a dialog; from then on every press reaches a focused Wayland client (wev) as kernel
#      key 185 (F15), and KWin counts each one as activity: its idle notification (one second)
#      reports the seat idle before the press and back after it, once per press;
#   b. the permission commands, through the dispatch tool that serves the page: not granted
#      before anything asked, granted after request_input_permission, with no window shown.
#
#   kde_presses_test.sh PATH/TO/nodvane PATH/TO/nodvane-dispatch PATH/TO/nodvane_idle_watch
set -uo pipefail
program=$1
dispatch=$2
idle_watch=$3
here=$(cd "$(dirname "$0")" && pwd)

# shellcheck source=scripts/lib/e2e.sh
source "$here/../../scripts/lib/e2e.sh"
# shellcheck source=scripts/lib/kde_session.sh
source "$here/../../scripts/lib/kde_session.sh"
e2e_begin

interval=5           # seconds between presses: the program's shortest
press_seconds=120    # for the presses a check needs, from a program's start, on a loaded machine
idle_ms=1000         # the seat counts as idle after this long without input
kernel_f15=185       # KEY_F15; Wayland clients see key codes 8 above the kernel's
wayland_f15=$((kernel_f15 + 8))

e2e_write_settings enabled=true interval="$interval"

kde_session_start

# The windows KWin shows, one title a line (its window search lists them all for "window").
window_titles() {
  gdbus call --session --dest org.kde.KWin --object-path /WindowsRunner \
    --method org.kde.krunner1.Match window 2>/dev/null |
    grep -o "('[^']*', '[^']*'" | awk -F"'" '{ print $4 }' | LC_ALL=C sort | paste -sd,
}
no_windows() { [[ -z $(window_titles) ]]; }


# --- a. The shipped program, a Wayland client of KWin.
e2e_start program "$program"
program_pid=$started_pid
program_window_up() {
  kill -0 "$program_pid" 2>/dev/null || fail "the program ended before its window showed"
  [[ -n $(kde_window_id Nodvane) ]]
}
e2e_poll "$e2e_window_seconds" program_window_up ||
  fail "KWin showed no window titled Nodvane within $e2e_window_seconds s"

# What wev prints goes through the idle watcher, which puts each line in order among KWin's idle
# reports as they arrive ("input T LINE", "idled T", "resumed T"): a press and the return from
# idle it causes happen together, and the idle timeout keeps them a second apart from the next
# report. The watcher holds the pipe open for writing too, so that it is ready before wev starts.
seen=$work/seen
mkfifo "$work/wev.pipe"
e2e_show_on_failure "$seen" "KWin's idle reports and wev's output, in the order they arrived"
# shellcheck disable=SC2016 # expanded by that shell
e2e_start_watcher "$seen" "the idle watcher" sh -c 'exec "$0" "$1" <>"$2"' \
  "$idle_watch" "$idle_ms" "$work/wev.pipe"
# wev is started once the program's window has mapped: KWin gives the keyboard to the newest.
# shellcheck disable=SC2016 # expanded by that shell
e2e_start wev sh -c 'exec stdbuf -oL wev >"$0"' "$work/wev.pipe"
wev_pid=$started_pid
wev_active() {
  kill -0 "$wev_pid" 2>/dev/null || fail "wev ended"
  grep -q '^input [0-9]* *activated' "$seen"
}
e2e_poll 30 wev_active || fail "wev's window did not become the active one"

# "TIME KEY STATE" for each key event wev saw, TIME its arrival at the watcher.
wev_keys() {
  local key='^input \([0-9]*\) .*wl_keyboard\] key: .* key: \([0-9]*\); state: \([01]\).*'
  sed -n "s/$key/\\1 \\2 \\3/p" "$seen"
}

# Each press wev saw, placed among the idle reports: a cycle runs from one "idled" to the next,
# and a press inside a finished cycle is printed as "TIME RESUMED PRESSES", the number of returns
# from idle and of presses in its cycle. The first press wev sees is passed over: the first key of
# a new portal session may not reach windows at all, and when it does it may be that one. Presses
# before the first "idled", or in the cycle still running, are not printed.
pressed_cycles() {
  awk '
    $1 == "idled" {
      for (i = 0; i < n; i++) print press[i], resumed, n
      open = 1; resumed = 0; n = 0; next
    }
    $1 == "resumed" { resumed++; next }
    $1 == "input" && /wl_keyboard\] key: .* state: 1/ {
      if (++seen == 1 || !open) next
      press[n++] = $2
    }' "$seen"
}
enough_cycles() { (($(pressed_cycles | wc -l) >= 3)); }
seen_so_far() {
  echo "$(wev_keys | awk '$3 == 1' | wc -l) presses, $(grep -c '^idled' "$seen") idle reports," \
    "$(grep -c '^resumed' "$seen") returns"
}
e2e_poll "$press_seconds" enough_cycles ||
  fail "KWin did not report idle before and back after 3 of the presses wev saw ($(seen_so_far))"
[[ $(window_titles) == Nodvane,wev ]] ||
  fail "KWin showed other windows than the program's and wev's: $(window_titles)"
e2e_stop "$wev_pid"

! grep -q 'wl_keyboard\] leave' "$seen" || fail "wev lost the keyboard while the presses ran"
unexpected=$(wev_keys | awk -v code="$wayland_f15" '
  $2 != code { print "key " $2; exit }
  $3 == down { print ($3 ? "a press without a release" : "a release without a press"); exit }
  { down = $3 }')
[[ -z $unexpected ]] ||
  fail "wev saw $unexpected (only kernel key $kernel_f15, pressed and released)"
while read -r time resumed presses; do
  ((resumed == 1 && presses == 1)) ||
    fail "the press that arrived at $time ms shared its idle cycle with $((presses - 1)) other" \
      "presses and $resumed returns from idle: KWin did not count each press"
done < <(pressed_cycles)
kill -0 "$program_pid" 2>/dev/null || fail "the program ended while it pressed keys"
e2e_stop "$program_pid"
[[ ! -s $work/program.out && ! -s $work/program.err ]] || fail "the program wrote to the terminal"
echo "a. portal: $(pressed_cycles | wc -l) presses seen by wev, each between KWin's idle and return"

# --- b. The permission commands, through the dispatch tool that serves the page.
e2e_poll 30 no_windows || fail "KWin still showed windows after they ended: $(window_titles)"
e2e_start_with_input dispatch "$dispatch"
dispatch_fd=$input_fd
dispatch_pid=$started_pid
e2e_ask dispatch "$dispatch_fd" input_permission_granted
[[ $answer == '{"ok":false}' ]] ||
  fail "before any request, input_permission_granted answered $answer"
e2e_ask dispatch "$dispatch_fd" request_input_permission
[[ $answer == '{"ok":false}' || $answer == '{"ok":true}' ]] ||
  fail "request_input_permission answered $answer"
granted() {
  e2e_ask dispatch "$dispatch_fd" input_permission_granted && [[ $answer == '{"ok":true}' ]]
}
e2e_poll 60 granted || fail "input_permission_granted answered $answer after the request"
no_windows || fail "the request showed windows: $(window_titles)"
exec {dispatch_fd}>&-
e2e_wait_for_exit "$dispatch_pid" "$e2e_exit_seconds" ||
  fail "the dispatch tool did not end with its input"
((exit_status == 0)) || fail "the dispatch tool ended with status $exit_status"
[[ ! -s $work/dispatch.err ]] || fail "the dispatch tool wrote to standard error"
echo "b. permission: not granted before the request, granted after it without a dialog"
