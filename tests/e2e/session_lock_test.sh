#!/usr/bin/env bash
# No key while the session is locked or another session is in front, on an X server of its own
# (Xvfb) with the project's stand-in for logind on a private system bus, our session named by
# XDG_SESSION_ID. The dispatch tool runs the presence loop (F15 every 5 s, switched on all day)
# and follows logind on its GLib main loop, as the program does. For each row, just after a press:
# the stand-in changes the session; for at least two intervals no key event arrives and the report
# says "locked"; once the session is back, a press comes within the interval plus 2 s.
#   LockedHint true, then false: the lock screen is up, then gone
#   Active false, then true: another session took the seat, then ours came back
#
#   session_lock_test.sh PATH/TO/nodvane-dispatch PATH/TO/nodvane_key_observer
set -uo pipefail
dispatch=$1
observer=$2

interval_ms=5000
held_seconds=12 # two intervals and the tick, at the least, with no key

# shellcheck source=scripts/lib/e2e.sh
source "$(dirname "$0")/../../scripts/lib/e2e.sh"
e2e_begin
e2e_start_xvfb
without_session_bus "$work"
e2e_start_system_bus
export XDG_SESSION_ID=nodvane-lock1
e2e_show_on_failure "$work/events" "key events seen"
e2e_show_on_failure "$work/logind.err" "the logind stand-in's errors"

stand_ins=$(cd "$(dirname "$0")/gnome" && pwd)
run_logind() {
  exec /usr/bin/python3 "$stand_ins/fake_logind.py" --session "$XDG_SESSION_ID" \
    2>"$work/logind.err"
}
e2e_start_watcher "$work/logind.out" "the logind stand-in" run_logind
logind() { # logind METHOD ARG: one of the stand-in's test controls
  gdbus call --system --dest org.freedesktop.login1 --object-path /org/freedesktop/login1 \
    --method "org.nodvane.test.Logind.$1" "$2" >/dev/null ||
    fail "the logind stand-in did not take $1 $2"
}

e2e_write_settings enabled=true interval="$((interval_ms / 1000))"

e2e_start_watcher "$work/events" "the key observer" "$observer" watch
e2e_start_with_input tool "$dispatch" --presence
tool_pid=$started_pid
tool_fd=$input_fd

presses() { awk '$2 == "press" { n++ } END { print n + 0 }' "$work/events"; }
more_presses_than() { (($(presses) > $1)); }
first_press_after() { # first_press_after TIME: sets first_back to the first press after TIME
  first_back=$(awk -v from="$1" '$1 > from && $2 == "press" { print $1; exit }' "$work/events")
  [[ -n $first_back ]]
}
report_says() { # report_says RESULT: the report's latest result is RESULT
  e2e_ask tool "$tool_fd" get_presence_report
  [[ $answer == *"\"result\":\"$1\""* ]]
}

e2e_poll 30 more_presses_than 0 || fail "the program did not press F15 within 30 s of its start"

rows=(
  "SetLockedHint true false"
  "SetActive false true"
)
for row in "${rows[@]}"; do
  read -r control away back <<<"$row"
  what="$control $away"

  # Just after a press, so that the next one is an interval away when the session changes.
  seen=$(presses)
  e2e_poll 30 more_presses_than "$seen" || fail "$what: no press to start from within 30 s"
  logind "$control" "$away"
  away_at=$("$observer" time) || fail "$what: could not read the X server's time"
  held_until=$((SECONDS + held_seconds))
  # The keys are judged before the report, which only tells why they were (not) sent.
  said_locked=no
  while ((SECONDS < held_until)); do
    if [[ $said_locked == no ]] && report_says locked; then
      said_locked=yes
    fi
    sleep 0.5
  done
  report_says locked && still_locked=yes || still_locked=no
  back_at=$("$observer" time) || fail "$what: could not read the X server's time"
  logind "$control" "$back"

  sent=$(awk -v from="$away_at" -v to="$back_at" '$1 >= from && $1 <= to' "$work/events")
  [[ -z $sent ]] || fail "$what: the program sent keys while the session was away: $sent"
  [[ $said_locked == yes ]] || fail "$what: the report never said locked in $held_seconds s"
  [[ $still_locked == yes ]] ||
    fail "$what: the report no longer said locked after $held_seconds s: $answer"

  e2e_poll 30 first_press_after "$back_at" || fail "$what: no press within 30 s after $control $back"
  ((first_back - back_at <= interval_ms + 2000)) ||
    fail "$what: the first press came $((first_back - back_at)) ms after $control $back"
done

eval "exec ${tool_fd}>&-"
e2e_wait_for_exit "$tool_pid" 30 || fail "the tool still runs after its input ended"
((exit_status == 0)) || fail "the tool ended with status $exit_status"
echo "session lock: no key while locked or away, presses again once back"
