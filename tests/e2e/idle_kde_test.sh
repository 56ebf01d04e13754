#!/usr/bin/env bash
# The idle source of KDE Plasma on Wayland (headless KWin, KDE's RemoteDesktop portal), read by
# the probe as the presence loop reads it, with its presses sent as the program sends them:
#   1. the source is KWin's ext_idle_notifier_v1;
#   2. the portal route is granted (KDE grants the keyboard without a dialog), and each press it
#      makes while the seat is idle is observed as "idle before the press, back after it", although
#      KWin may report the seat back before the press's sending has returned;
#   3. while KWin is stopped and cannot answer, an observation is "no answer", within the probe's
#      bound; once KWin runs on, observations come again. The probe goes on silently throughout.
#
#   idle_kde_test.sh PATH/TO/nodvane_idle_probe
set -uo pipefail
probe=$1
here=$(cd "$(dirname "$0")" && pwd)

# shellcheck source=scripts/lib/e2e.sh
source "$here/../../scripts/lib/e2e.sh"
# shellcheck source=scripts/lib/kde_session.sh
source "$here/../../scripts/lib/kde_session.sh"
e2e_begin
kde_session_start

has_more_lines() { [[ -f $1 ]] && (($(wc -l <"$1") > $2)); }
# One line to the probe, one line back, whatever KWin does, within 30 s.
ask() { # ask LINE; sets answer
  local asked
  asked=$(wc -l <"$work/probe.out")
  echo "$1" >&"$probe_fd"
  e2e_poll 30 has_more_lines "$work/probe.out" "$asked" || fail "the probe did not answer '$1' within 30 s"
  answer=$(sed -n "$((asked + 1))p" "$work/probe.out")
}

mkfifo "$work/probe.in"
# shellcheck disable=SC2016 # expanded by that shell
e2e_start probe sh -c 'exec "$@" <"$0"' "$work/probe.in" "$probe"
probe_pid=$started_pid
exec {probe_fd}<>"$work/probe.in"

# --- 1. The source.
e2e_poll 60 has_more_lines "$work/probe.out" 0 || fail "the probe printed nothing within 60 s"
source_line=$(head -n1 "$work/probe.out")
[[ $source_line == "source ext-idle-notifier" ]] ||
  fail "under KWin the source was '$source_line', not ext_idle_notifier_v1"

# --- 2. Presses through the portal.
allowed() { ask allowed && [[ $answer == "allowed yes" ]]; }
e2e_poll 60 allowed || fail "KDE's portal did not grant the keyboard within 60 s: '$answer'"
seat_idle() { ask observe && [[ $answer == "notifier 1 0" ]]; }
for round in 1 2 3; do
  e2e_poll 60 seat_idle || fail "before press $round the probe did not observe the seat idle: '$answer'"
  ask press
  [[ $answer == "pressed notifier 1 1" ]] ||
    fail "press $round through the portal on an idle seat was observed as '$answer'"
done

# --- 3. KWin stopped.
kwin_pid=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
  --method org.freedesktop.DBus.GetConnectionUnixProcessID org.kde.KWin | grep -o '[0-9]\+' | tail -n1)
[[ -n $kwin_pid ]] || fail "could not find KWin's process on the bus"
kill -STOP "$kwin_pid"
ask observe
stopped_answer=$answer
kill -CONT "$kwin_pid"
[[ $stopped_answer == no-answer ]] || fail "while KWin was stopped the observation was '$stopped_answer'"
ask observe
[[ $answer == notifier* ]] || fail "once KWin ran on the observation was '$answer'"

# The probe's input is held open by the services the session bus started after it (they inherit
# the pipe), so it is told to end rather than given the end of its input.
echo quit >&"$probe_fd"
e2e_wait_for_exit "$probe_pid" 30 || fail "the probe did not end at quit"
((exit_status == 0)) || fail "the probe ended with status $exit_status"
[[ ! -s $work/probe.err ]] || fail "the probe wrote to standard error"
echo "idle kde: ext_idle_notifier_v1; portal presses observed idle before and back after; a stopped KWin is no answer"
