#!/usr/bin/env bash
# The virtual-keyboard route under a real wlroots compositor (headless sway): the presence loop's
# presses, seen by an independent Wayland client (wev) and counted by the compositor as activity
# (swayidle).
#   1. nodvane-dispatch --presence --route=virtual-keyboard, key F15: wev sees F15 pressed and
#      released again and again, with nothing else; swayidle, idle before the first press, reports
#      the user back;
#   2. the same with Shift+K: wev sees Shift down, K (the upper case, so the modifiers reached the
#      window), K up, Shift up;
#   3. the shipped program as a Wayland client (GDK's Wayland backend), switched on in its
#      settings: its presses reach wev, started after the program's window has mapped.
# The first key after a new virtual keyboard appears does not always reach windows on sway
# (though it counts as activity), so a first sequence missing its first key is passed over.
#
#   sway_presses_test.sh PATH/TO/nodvane-dispatch [PATH/TO/nodvane]
set -uo pipefail
dispatch_source=$1
program_source=${2:-}

# shellcheck source=scripts/lib/e2e.sh
source "$(dirname "$0")/../../scripts/lib/e2e.sh"
# shellcheck source=tests/e2e/sway_session.sh
source "$(dirname "$0")/sway_session.sh"
e2e_begin
sway_prepare
dispatch=$(sway_copy "$dispatch_source")
sway_start "sway"

# wev prints a key event over two lines: the key and its state, then the keysym. One line per
# key event: "pressed F15".
key_events() {
  awk '/wl_keyboard\] key:/ {
         state = ($0 ~ /\(pressed\)/) ? "pressed" : "released"
         if ((getline line) > 0) { split(line, word, " "); print state, word[2] }
       }' "$1"
}

# Counts the complete press sequences in FILE, each the events of EXPECTED ("ev1|ev2|..."), in
# order, into sequences_seen; a last sequence still under way is not counted. Anything else fails
# the test at once (the function runs in the script's own shell, so that fail ends the script).
complete_sequences() { # complete_sequences FILE EXPECTED
  local verdict
  verdict=$(key_events "$1" | awk -v expected="$2" '
    BEGIN { n = split(expected, want, "|") }
    { event[++count] = $0 }
    END {
      i = 1
      # The first key of a new keyboard may be lost: a first sequence without its first event.
      if (count > 0 && event[1] != want[1]) {
        for (k = 2; k <= n && i <= count; k++) {
          if (event[i] != want[k]) { print "unexpected event " i ": " event[i]; exit 1 }
          i++
        }
      }
      complete = 0
      while (i <= count) {
        for (k = 1; k <= n && i <= count; k++) {
          if (event[i] != want[k]) { print "unexpected event " i ": " event[i]; exit 1 }
          i++
        }
        if (k > n) complete++
      }
      print complete
    }') || fail "wev saw other keys than ${2//|/, }: $verdict"
  sequences_seen=$verdict
}

has_sequences() { # has_sequences FILE EXPECTED COUNT
  complete_sequences "$1" "$2"
  ((sequences_seen >= $3))
}

# wev's window is up and has the keyboard focus (sway gives it to the newest window).
wev_is_focused() {
  kill -0 "$wev_pid" 2>/dev/null || fail "wev ended"
  grep -q activated "$wev_out"
}

start_wev() { # start_wev NAME
  e2e_start "$1" "${sway_client[@]}" stdbuf -oL wev
  wev_pid=$started_pid
  wev_out=$work/$1.out
  e2e_poll 60 wev_is_focused || fail "wev's window was not activated within 60 s"
}

# The tool with its input held open, so that it keeps running: a background command's standard
# input is /dev/null, so the tool opens the pipe itself.
start_presence() { # start_presence NAME
  local input=$work/$1.in
  mkfifo -m 0644 "$input"
  exec {presence_input}<>"$input"
  # shellcheck disable=SC2016 # expanded by that shell
  e2e_start "$1" "${sway_client[@]}" sh -c 'exec "$@" <"$0"' "$input" \
    "$dispatch" --presence --route=virtual-keyboard
  presence_pid=$started_pid
}

stop_presence() {
  e2e_stop "$presence_pid"
  exec {presence_input}>&-
}

wrote_nothing() { # wrote_nothing NAME WHAT: the program prints nothing, whatever happens
  [[ ! -s $work/$1.out && ! -s $work/$1.err ]] || fail "$2 wrote to the terminal"
}

f15_sequence="pressed F15|released F15"
shift_k_sequence="pressed Shift_L|pressed K|released K|released Shift_L"

# --- 1. F15, seen by wev and counted as activity.
sway_write_config F15 '[]'
start_wev wev-f15
e2e_start swayidle "${sway_client[@]}" swayidle -w timeout 1 'echo idle' resume 'echo resumed'
swayidle_pid=$started_pid
swayidle_out=$work/swayidle.out
idle_reported() { grep -qx idle "$swayidle_out"; }
e2e_poll 60 idle_reported || fail "swayidle never reported the seat idle"
start_presence presence-f15
e2e_poll 120 has_sequences "$wev_out" "$f15_sequence" 3 ||
  fail "wev did not see three F15 presses within 120 s"
resumed_after_idle() { sed -n '/^idle$/,$p' "$swayidle_out" | grep -qx resumed; }
e2e_poll 60 resumed_after_idle || fail "the presses did not end the seat's idle time (swayidle)"
stop_presence
wrote_nothing presence-f15 "the tool"
e2e_stop "$swayidle_pid"
e2e_stop "$wev_pid"
complete_sequences "$wev_out" "$f15_sequence"
f15_seen=$sequences_seen

# --- 2. Shift+K: the modifiers request makes the window see the upper case.
sway_write_config K '["Shift"]'
start_wev wev-shift-k
start_presence presence-shift-k
e2e_poll 120 has_sequences "$wev_out" "$shift_k_sequence" 2 ||
  fail "wev did not see two Shift+K presses within 120 s"
grep -q "utf8: 'K'" "$wev_out" || fail "Shift+K did not type K"
stop_presence
wrote_nothing presence-shift-k "the tool"
e2e_stop "$wev_pid"

# --- 3. The shipped program as a Wayland client.
if [[ -n $program_source ]]; then
  program=$(sway_copy "$program_source")
  sway_write_config F15 '[]'
  e2e_start program "${sway_client[@]}" GDK_BACKEND=wayland "$program"
  program_pid=$started_pid
  sway_ipc() { "${sway_client[@]}" SWAYSOCK="$(compgen -G "$sway_runtime/sway-ipc.*.sock")" swaymsg "$@"; }
  program_window_mapped() {
    kill -0 "$program_pid" 2>/dev/null || fail "the program ended before its window mapped"
    sway_ipc -t get_tree 2>/dev/null | grep -q '"name": "Nodvane"'
  }
  e2e_poll "$e2e_window_seconds" program_window_mapped ||
    fail "the program's window did not map under sway within $e2e_window_seconds s"
  start_wev wev-program
  e2e_poll 120 has_sequences "$wev_out" "$f15_sequence" 3 ||
    fail "wev did not see three F15 presses from the program within 120 s"
  complete_sequences "$wev_out" "$f15_sequence"
  program_seen=$sequences_seen
  e2e_stop "$wev_pid"
  e2e_stop "$program_pid"
  wrote_nothing program "the program"
  echo "sway presses: ok (F15 $f15_seen, Shift+K, activity, the program $program_seen)"
else
  echo "sway presses: ok (F15 $f15_seen, Shift+K, activity; the program was not built)"
fi
