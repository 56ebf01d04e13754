#!/usr/bin/env bash
# Key presses on a GNOME Wayland desktop (headless mutter with XWayland, the RemoteDesktop portal
# and its consent dialog), seen the way a person's desktop sees them:
#   a. the shipped program, switched on in its settings, asks through the portal at its first due
#      press; once the dialog is accepted, every press reaches a focused Wayland client (wev) as
#      kernel key 185 (F15), and mutter's idle time falls at each press: just after a press it is
#      below the time since that press plus a second, and below the reading just before it;
#   b. the contrast: XTEST presses into XWayland (the X11 route forced) reach X clients, but mutter
#      does not count them, and its idle time keeps growing across them;
#   c. a refusal: Cancel in the dialog leaves the permission not granted, no dialog comes back by
#      itself at the due presses that follow, and an explicit request opens it again, whose
#      acceptance grants it.
# The dialog is answered through the accessibility tree, as a screen reader's user would.
#
#   gnome_presses_test.sh PATH/TO/nodvane PATH/TO/nodvane-dispatch PATH/TO/nodvane_key_observer
set -uo pipefail
program=$1
dispatch=$2
observer=$3
here=$(cd "$(dirname "$0")" && pwd)
gnome=$here/gnome
python=/usr/bin/python3 # Debian's: its gi and AT-SPI bindings, whatever Python is first on PATH

# shellcheck source=scripts/lib/e2e.sh
source "$here/../../scripts/lib/e2e.sh"
# shellcheck source=scripts/lib/gnome_session.sh
source "$here/../../scripts/lib/gnome_session.sh"
e2e_begin

interval=5           # seconds between presses: the program's shortest
press_seconds=90     # for the presses a check needs, from a program's start, on a loaded machine
kernel_f15=185       # KEY_F15; Wayland clients see key codes 8 above the kernel's
wayland_f15=$((kernel_f15 + 8))

e2e_write_settings enabled=true interval="$interval"

gnome_session_start
e2e_show_on_failure "$work/dialog.err" "the last accessibility script"
e2e_show_on_failure "$work/idle" "mutter's idle time (monotonic ms before and after asking, idle ms)"

# Every answer of mutter's idle monitor from here on, with the times it was asked.
e2e_start_watcher "$work/idle" "the idle-time reader" "$python" "$gnome/idle_time.py" watch

dialog() { "$python" "$gnome/accept_portal_dialog.py" "$@" 2>"$work/dialog.err"; }

# For each press time (monotonic ms, one a line, in FILE), the idle readings around it: the last
# that ended before the press and the first that began after it. Prints "PRESS BEFORE AFTER
# SINCE": the two idle times and how long after the press the later reading ended. A press not yet
# followed by a reading is left out. Times wrap at 2^32 ms, as input events carry them.
idle_around_presses() { # idle_around_presses FILE
  awk '
    function since(a, b,   x) { x = (a - b) % 4294967296; if (x < 0) x += 4294967296
                                 return x >= 2147483648 ? x - 4294967296 : x }
    FNR == NR { press[np++] = $1; next }
    $1 == "ready" || NF != 3 { next }
    { start[nr] = $1; end[nr] = $2; idle[nr] = $3; nr++ }
    END {
      for (p = 0; p < np; p++) {
        before = -1; after = -1
        for (r = 0; r < nr; r++) {
          if (since(press[p], end[r]) > 0) before = r
          else if (after < 0 && since(start[r], press[p]) > 0) after = r
        }
        if (before >= 0 && after >= 0)
          print press[p], idle[before], idle[after], since(end[after], press[p])
      }
    }' "$1" "$work/idle"
}

enough_bracketed() { # enough_bracketed PRESSES_FILE COUNT
  (($(idle_around_presses "$1" | wc -l) >= $2))
}


# --- a. The shipped program, on Wayland with XWayland beside it, as on a GNOME desktop.
e2e_start program "$program"
program_pid=$started_pid
dialog share "$press_seconds" ||
  fail "the program's first due press brought no remote-desktop dialog that could be accepted"
"$python" "$gnome/wait_for_window.py" Nodvane 60 2>"$work/dialog.err" ||
  fail "the program's window did not show as the active one"
kill -0 "$program_pid" 2>/dev/null || fail "the program ended"

# wev is started once every other window has mapped: mutter gives the keyboard to the newest.
e2e_start wev stdbuf -oL wev
wev_pid=$started_pid
wev_active() { grep -q '^ *activated' "$work/wev.out" 2>/dev/null; }
e2e_poll 30 wev_active || fail "wev's window did not become the active one"

# "TIME KEY STATE" for each key event wev saw.
wev_keys() {
  sed -n 's/.*wl_keyboard\] key: .* time: \([0-9]*\); key: \([0-9]*\); state: \([01]\).*/\1 \2 \3/p' \
    "$work/wev.out"
}
wev_presses() { wev_keys | awk '$3 == 1 { print $1 }' >"$work/wev-presses"; }
wev_enough() { wev_presses && enough_bracketed "$work/wev-presses" 3; }
e2e_poll "$press_seconds" wev_enough ||
  fail "wev saw $(wc -l <"$work/wev-presses") presses after the dialog was accepted, not 3 with idle readings around them"
e2e_stop "$wev_pid"

! grep -q 'wl_keyboard\] leave' "$work/wev.out" || fail "wev lost the keyboard while the presses ran"
unexpected=$(wev_keys | awk -v code="$wayland_f15" '
  $2 != code { print "key " $2; exit }
  $3 == down { print ($3 ? "a press without a release" : "a release without a press"); exit }
  { down = $3 }')
[[ -z $unexpected ]] || fail "wev saw $unexpected (only kernel key $kernel_f15, pressed and released)"
checked=0
while read -r press before after since; do
  ((after < since + 1000)) ||
    fail "mutter's idle time was $after ms, $since ms after the press at $press: it did not count"
  ((after < before)) ||
    fail "mutter's idle time went from $before to $after ms across the press at $press"
  checked=$((checked + 1))
done < <(idle_around_presses "$work/wev-presses")
dialog absent 0 || fail "a second dialog showed while the granted session pressed keys"
kill -0 "$program_pid" 2>/dev/null || fail "the program ended while it pressed keys"
e2e_stop "$program_pid"
[[ ! -s $work/program.out && ! -s $work/program.err ]] || fail "the program wrote to the terminal"
echo "a. portal: $checked presses seen by wev, each counted as activity by mutter"

# --- b. XTEST into XWayland, the X11 route forced: X clients see the keys, mutter does not count
#        them.
e2e_show_on_failure "$work/x-events" "key events seen on XWayland"
e2e_start_watcher "$work/x-events" "the X key observer" "$observer" watch
x_observer_pid=$started_pid
e2e_start_with_input x11-dispatch "$dispatch" --presence --route=x11
x11_fd=$input_fd
x11_pid=$started_pid
x_presses() { awk '$2 == "press" && $3 == "F15" { print $1 }' "$work/x-events" >"$work/x-presses"; }
x_enough() { x_presses && enough_bracketed "$work/x-presses" 3; }
e2e_poll "$press_seconds" x_enough ||
  fail "XWayland saw $(wc -l <"$work/x-presses") F15 presses from the X11 route, not 3 with idle readings around them"
counted=$(idle_around_presses "$work/x-presses" | awk '$3 <= $2' | head -n1)
[[ -z $counted ]] || fail "mutter counted an XTEST press as activity (press, idle before, after, ms since): $counted"
# The program notices too: its own check of each press against mutter's idle time says so.
report_says() { # report_says NAME FD ROUTE RESULT MINIMUM_RUN
  e2e_ask "$1" "$2" get_presence_report
  [[ $answer =~ \"route\":\"$3\".*\"result\":\"$4\",\"not_counted_in_a_row\":([0-9]+) ]] &&
    ((BASH_REMATCH[1] >= $5))
}
e2e_poll 60 report_says x11-dispatch "$x11_fd" x11 "not counted" 2 ||
  fail "the press report did not reach two presses not counted on the X11 route: $answer"
exec {x11_fd}>&-
e2e_wait_for_exit "$x11_pid" "$e2e_exit_seconds" || fail "the X11 dispatch tool did not end with its input"
((exit_status == 0)) || fail "the X11 dispatch tool ended with status $exit_status"
[[ ! -s $work/x11-dispatch.err ]] || fail "the X11 dispatch tool wrote to standard error"
e2e_stop "$x_observer_pid"
echo "b. XTEST: $(wc -l <"$work/x-presses") presses seen on XWayland, none counted by mutter, and the press report says so"

# --- c. A refusal, through the dispatch tool that serves the page's permission commands.
e2e_start_with_input portal-dispatch "$dispatch" --presence
portal_fd=$input_fd
portal_pid=$started_pid
dialog cancel "$press_seconds" || fail "the first due press brought no dialog that could be cancelled"
e2e_ask portal-dispatch "$portal_fd" input_permission_granted
[[ $answer == '{"ok":false}' ]] || fail "after Cancel, input_permission_granted answered $answer"
# The presses stay due every $interval s; no dialog may come back by itself over several of them.
# Nothing else marks a due press that is not made, so this one watch is over a span of time.
readings_before=$(wc -l <"$work/idle")
dialog absent $((3 * interval)) || fail "the dialog came back by itself after Cancel"
e2e_ask portal-dispatch "$portal_fd" input_permission_granted
[[ $answer == '{"ok":false}' ]] || fail "without a new answer, input_permission_granted became $answer"
dropped=$(tail -n +"$((readings_before + 1))" "$work/idle" |
  awk 'NF == 3 && seen && $3 < last { print last " then " $3; exit } NF == 3 { seen = 1; last = $3 }')
[[ -z $dropped ]] || fail "mutter counted activity after the refusal (idle ms: $dropped)"

e2e_ask portal-dispatch "$portal_fd" request_input_permission
[[ $answer == '{"ok":false}' ]] || fail "request_input_permission answered $answer before the dialog was answered"
dialog share "$press_seconds" || fail "request_input_permission brought no dialog that could be accepted"
granted() { e2e_ask portal-dispatch "$portal_fd" input_permission_granted && [[ $answer == '{"ok":true}' ]]; }
e2e_poll 30 granted || fail "input_permission_granted answered $answer after the dialog was accepted"
e2e_poll 60 report_says portal-dispatch "$portal_fd" portal counted 0 ||
  fail "the press report did not say counted on the portal route: $answer"
exec {portal_fd}>&-
e2e_wait_for_exit "$portal_pid" "$e2e_exit_seconds" || fail "the dispatch tool did not end with its input"
((exit_status == 0)) || fail "the dispatch tool ended with status $exit_status"
[[ ! -s $work/portal-dispatch.err ]] || fail "the dispatch tool wrote to standard error"
echo "c. refusal: Cancel kept the permission off with no dialog coming back; a request asked again, and its presses are reported counted"
