#!/usr/bin/env bash
# The idle source of a desktop that only notifies, under a real wlroots compositor (headless sway,
# run as an unprivileged user when the tests run as root), read by the probe as the presence loop
# reads it, with swayidle as an independent witness of the seat's idle state:
#   1. the source is the compositor's idle notifier (sway 1.7 offers KDE's org_kde_kwin_idle);
#   2. a press through the virtual keyboard, made while the seat is idle, is observed as "idle
#      before the press, back after it";
#   3. a press that the compositor never sees (XTEST into an unrelated X server) is observed as
#      "idle before the press" without the seat coming back;
#   4. while sway is stopped and cannot answer, an observation is "no answer", within the probe's
#      bound; once it runs on, observations come again;
#   5. sway goes away: "no answer", and the probe goes on; under a new sway on the same socket the
#      source listens afresh and a counted press is observed again.
#
#   idle_sway_test.sh PATH/TO/nodvane_idle_probe
set -uo pipefail
probe_source=$1

# shellcheck source=scripts/lib/e2e.sh
source "$(dirname "$0")/../../scripts/lib/e2e.sh"
# shellcheck source=tests/e2e/sway_session.sh
source "$(dirname "$0")/sway_session.sh"
e2e_begin
sway_prepare
probe=$(sway_copy "$probe_source")
sway_start "sway"
# An X server that sway knows nothing of, for the press it cannot see.
e2e_start_xvfb

has_more_lines() { [[ -f $1 ]] && (($(wc -l <"$1") > $2)); }
# One line to a program, one line back, whatever sway does, within 30 s.
ask() { # ask NAME FD LINE; sets answer
  local asked
  asked=$(wc -l <"$work/$1.out")
  echo "$3" >&"$2"
  e2e_poll 30 has_more_lines "$work/$1.out" "$asked" || fail "$1 did not answer '$3' within 30 s"
  answer=$(sed -n "$((asked + 1))p" "$work/$1.out")
}

# The probe as the sway user, its input a pipe the script keeps open.
start_probe() { # start_probe NAME [PROBE ARGS...]; sets new_fd, new_pid and source_line
  local name=$1 input=$work/$1.in
  shift
  mkfifo -m 0644 "$input"
  # shellcheck disable=SC2016,SC2154 # expanded by that shell; sway_start sets sway_client
  e2e_start "$name" "${sway_client[@]}" DISPLAY="$DISPLAY" sh -c 'exec "$@" <"$0"' "$input" \
    "$probe" "$@"
  new_pid=$started_pid
  exec {new_fd}<>"$input"
  e2e_poll 60 has_more_lines "$work/$name.out" 0 || fail "$name printed nothing within 60 s"
  source_line=$(head -n1 "$work/$name.out")
}

# swayidle with the notification's own timeout: its last word "idle" says that the seat has had no
# input for a second, so a notification made before that has gone idle too. Presses are judged two
# seconds after they are made, by when the witness has long told of the seat's return.
start_witness() { # start_witness NAME
  e2e_start "$1" "${sway_client[@]}" swayidle -w timeout 1 'echo idle' resume 'echo resumed'
  witness_pid=$started_pid
  witness_out=$work/$1.out
}
seat_idle() { [[ $(tail -n1 "$witness_out" 2>/dev/null) == idle ]]; }
probe_saw_idle() { ask "$1" "$2" observe && [[ $answer == "notifier 1 0" ]]; }
# The witness says the seat is idle, and so does the probe's own notification (a new one goes
# idle only a second after it was made).
wait_for_idle_seat() { # wait_for_idle_seat WHAT PROBE_NAME PROBE_FD
  e2e_poll 60 seat_idle || fail "$1: swayidle did not report the seat idle within 60 s"
  e2e_poll 60 probe_saw_idle "$2" "$3" ||
    fail "$1: the probe did not observe the seat idle within 60 s (last: '$answer')"
}

# The probe's input is held open by whatever the script started after it (they inherit the
# pipe), so it is told to end rather than given the end of its input.
quit_probe() { # quit_probe NAME FD PID
  echo quit >&"$2"
  eval "exec $2>&-"
  e2e_wait_for_exit "$3" 30 || fail "$1 did not end at quit"
  ((exit_status == 0)) || fail "$1 ended with status $exit_status"
  [[ ! -s $work/$1.err ]] || fail "$1 wrote to standard error"
}

# --- 1. The source.
start_probe probe --route=virtual-keyboard
probe_fd=$new_fd
probe_pid=$new_pid
[[ $source_line == "source kde-idle" || $source_line == "source ext-idle-notifier" ]] ||
  fail "under sway the source was '$source_line', not the compositor's idle notifier"

# --- 2. A counted press.
start_witness swayidle
for round in 1 2; do
  wait_for_idle_seat "before the virtual keyboard's press $round" probe "$probe_fd"
  ask probe "$probe_fd" press
  [[ $answer == "pressed notifier 1 1" ]] ||
    fail "a virtual-keyboard press on an idle seat was observed as '$answer', not idle before and back after"
done

# --- 3. A press the compositor never sees.
start_probe x-route-probe --route=x11
x_fd=$new_fd
x_pid=$new_pid
wait_for_idle_seat "before the press into the other X server" x-route-probe "$x_fd"
ask x-route-probe "$x_fd" press
[[ $answer == "pressed notifier 1 0" ]] ||
  fail "a press into an X server sway does not know was observed as '$answer', not idle before and still idle"
quit_probe x-route-probe "$x_fd" "$x_pid"

# --- 4. sway stopped.
kill -STOP "$sway_pid"
ask probe "$probe_fd" observe
stopped_answer=$answer
kill -CONT "$sway_pid"
[[ $stopped_answer == no-answer ]] || fail "while sway was stopped the observation was '$stopped_answer'"
ask probe "$probe_fd" observe
[[ $answer == notifier* ]] || fail "once sway ran on the observation was '$answer'"

# --- 5. sway gone, and a new one.
first_socket=$sway_socket
e2e_stop "$witness_pid"
e2e_stop "$sway_pid"
ask probe "$probe_fd" observe
[[ $answer == no-answer ]] || fail "after sway went away the observation was '$answer'"
kill -0 "$probe_pid" 2>/dev/null || fail "the probe ended when sway went away"
sway_start "second sway"
[[ $sway_socket == "$first_socket" ]] ||
  fail "the second sway took socket $sway_socket, not $first_socket (the probe still uses that)"
listening_again() { ask probe "$probe_fd" observe && [[ $answer == notifier* ]]; }
e2e_poll 30 listening_again || fail "under the second sway the observation stayed '$answer'"
# The input route, too, finds the new sway at a later question.
route_allows() { ask probe "$probe_fd" allowed && [[ $answer == "allowed yes" ]]; }
e2e_poll 30 route_allows || fail "the virtual-keyboard route did not find the second sway: '$answer'"
start_witness second-swayidle
wait_for_idle_seat "before the press under the second sway" probe "$probe_fd"
ask probe "$probe_fd" press
[[ $answer == "pressed notifier 1 1" ]] ||
  fail "under the second sway a press on an idle seat was observed as '$answer'"

quit_probe probe "$probe_fd" "$probe_pid"
echo "idle sway: ${source_line#source }; counted and unseen presses told apart; stopped and gone compositors are no answer"
