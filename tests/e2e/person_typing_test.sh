#!/usr/bin/env bash
# The presence loop beside a person at the keyboard, on an X server of its own (Xvfb). The dispatch
# tool runs the loop with Shift+F15 every 5 s, switched on all day; it has no window, so the
# person's keys (a letter a second, sent with xdotool) land on the bare root window, where no
# client reads them. An independent client sees every key event with the server's time.
#   1. While the person types for 25 s, no event of the program's (Shift or F15) comes between
#      their first key and their last, and the report says the press was not needed.
#   2. Once they stop, the program's first press comes no sooner than the interval after their
#      last key, and the X server's idle time, sampled for 30 s, never passes the interval plus
#      2 s.
#   3. With nobody typing, the presses are the interval apart, rounded up to the loop's one-second
#      tick: 5 to 7 s (exact spacing is the benchmark's business), each one whole (Shift down, F15
#      down and up, Shift up).
#
#   person_typing_test.sh PATH/TO/nodvane-dispatch PATH/TO/nodvane_key_observer
set -uo pipefail
dispatch=$1
observer=$2

interval_ms=5000
typed_keys=25
idle_samples_seconds=30

# shellcheck source=scripts/lib/e2e.sh
source "$(dirname "$0")/../../scripts/lib/e2e.sh"
e2e_begin
e2e_start_xvfb
without_session_bus "$work"
e2e_show_on_failure "$work/events" "key events seen"
e2e_show_on_failure "$work/idle" "the X server's idle time, sampled after the last typed key (ms)"

e2e_write_settings enabled=true modifiers='["Shift"]' interval="$((interval_ms / 1000))"

e2e_start_watcher "$work/events" "the key observer" "$observer" watch
observer_pid=$started_pid
e2e_start_with_input tool "$dispatch" --presence
tool_pid=$started_pid
tool_fd=$input_fd

# The person sits down once the program has pressed, so that the whole run of typing lies between
# two of its presses that would have been due.
pressed_once() { grep -q ' press F15 ' "$work/events"; }
e2e_poll 30 pressed_once || fail "the program did not press Shift+F15 within 30 s of its start"

# --- 1. The person types.
for _ in $(seq "$typed_keys"); do
  xdotool key x || fail "xdotool could not type"
  sleep 1
done
e2e_ask tool "$tool_fd" get_presence_report # judged once the keys have been
typing_report=$answer

# --- 2. The idle time while nobody types.
: >"$work/idle"
deadline=$((SECONDS + idle_samples_seconds))
while ((SECONDS < deadline)); do
  "$observer" idle >>"$work/idle" || fail "could not read the X server's idle time"
  sleep 0.25
done
e2e_stop "$observer_pid"

longest_idle=$(sort -n "$work/idle" | tail -n1)
((longest_idle <= interval_ms + 2000)) ||
  fail "with nobody typing the X server was idle for $longest_idle ms, more than the interval ($interval_ms ms) and 2 s"

# Reads the events: the person's keys (x) and the program's, which must come as whole presses
# (Shift down, F15 down, F15 up, Shift up; the observer's stop may cut the last one short). Fails
# if any event of the program's lies between the person's first key and their last; else prints
# the times of those two keys, then the time of each press's F15 after the last, one a line.
events_read() {
  awk '
    /^ready$/ { next }
    $2 == "press" && $3 == "x" { if (first == "") first = $1; last = $1; next }
    $2 == "release" && $3 == "x" { next }
    {
      ours[n++] = $1
      step = $2 " " $3
      if (want == 0 && step == "press Shift_L") { want = 1; next }
      if (want == 1 && step == "press F15") { want = 2; pressed[p++] = $1; next }
      if (want == 2 && step == "release F15") { want = 3; next }
      if (want == 3 && step == "release Shift_L") { want = 0; next }
      print "a press of the program was not whole: \"" step "\" at " $1 " ms"; bad = 1; exit 1
    }
    END {
      if (bad) exit 1
      if (first == "") { print "the observer saw none of the person'"'"'s keys"; exit 1 }
      for (i = 0; i < n; i++) {
        if (ours[i] >= first && ours[i] <= last) {
          print "the program sent a key at " ours[i] " ms, while the person typed (from " first \
            " to " last " ms)"
          exit 1
        }
      }
      print first, last
      for (i = 0; i < p; i++) if (pressed[i] > last) print pressed[i]
    }' "$work/events"
}
read_out=$(events_read) || fail "$read_out"
read -r first_typed last_typed <<<"$(head -n1 <<<"$read_out")"
mapfile -t after < <(tail -n +2 <<<"$read_out")

[[ $typing_report =~ \"seconds_since_input\":([0-9]+),\"result\":\"not\ needed\" ]] ||
  fail "while the person typed, the report was $typing_report, not a press held back as not needed"
((BASH_REMATCH[1] * 1000 < interval_ms)) ||
  fail "the press was held back at an input ${BASH_REMATCH[1]} s old, not within the interval"

# --- 3. The presses after the person left.
((${#after[@]} >= 3)) ||
  fail "only ${#after[@]} presses in the ${idle_samples_seconds} s after the person's last key"
((after[0] - last_typed >= interval_ms)) ||
  fail "the first press came $((after[0] - last_typed)) ms after the person's last key, within the interval"
for ((i = 1; i < ${#after[@]}; i++)); do
  gap=$((after[i] - after[i - 1]))
  ((gap >= interval_ms && gap <= interval_ms + 2000)) ||
    fail "two presses with nobody typing were $gap ms apart, not the interval rounded up to the tick"
done

eval "exec ${tool_fd}>&-"
e2e_wait_for_exit "$tool_pid" 30 || fail "the tool still runs after its input ended"
echo "person typing: no key of the program's in $((last_typed - first_typed)) ms of typing;" \
  "idle at most $longest_idle ms after it, ${#after[@]} presses"
