#!/usr/bin/env bash
# The idle source of GNOME on Wayland (headless mutter with XWayland), read by the probe as the
# presence loop reads it:
#   1. the source is mutter's idle monitor, even with an X display beside the session; a probe
#      that is told it runs in an X11 session reads XWayland's counter instead, for the contrast;
#   2. its readings agree with mutter's own, asked just before and just after each one;
#   3. an XTEST key into XWayland makes XWayland's counter fall but not the source's reading: mutter
#      does not count it, and neither does the source;
#   4. a key that mutter counts (through its remote-desktop interface, as the portal sends keys)
#      makes the reading fall: just after it, it is no more than the time since the key was sent;
#   5. while mutter is stopped and cannot answer, a reading is "no answer", within the probe's
#      bound; once mutter runs on, readings come again. The probes go on silently throughout.
#
#   idle_gnome_test.sh PATH/TO/nodvane_idle_probe
set -uo pipefail
probe=$1
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3 # Debian's: its gi bindings, whatever Python is first on PATH

# shellcheck source=scripts/lib/e2e.sh
source "$here/../../scripts/lib/e2e.sh"
# shellcheck source=scripts/lib/gnome_session.sh
source "$here/../../scripts/lib/gnome_session.sh"
e2e_begin
gnome_session_start

# A program's input, a pipe the script keeps open (its end is opened once the program runs).
start_with_input() { # start_with_input NAME COMMAND...; sets input_fd and started_pid
  local name=$1
  shift
  mkfifo "$work/$name.in"
  # shellcheck disable=SC2016 # expanded by that shell
  e2e_start "$name" sh -c 'exec "$@" <"$0"' "$work/$name.in" "$@"
  exec {input_fd}<>"$work/$name.in"
}
has_more_lines() { [[ -f $1 ]] && (($(wc -l <"$1") > $2)); }
# One line to a program, one line back, whatever mutter does, within 30 s.
ask() { # ask NAME FD LINE; sets answer
  local asked
  asked=$(wc -l <"$work/$1.out")
  echo "$3" >&"$2"
  e2e_poll 30 has_more_lines "$work/$1.out" "$asked" || fail "$1 did not answer '$3' within 30 s"
  answer=$(sed -n "$((asked + 1))p" "$work/$1.out")
}
first_line() { # first_line NAME; sets answer
  e2e_poll 60 has_more_lines "$work/$1.out" 0 || fail "$1 printed nothing within 60 s"
  answer=$(head -n1 "$work/$1.out")
}
now_ms() { date +%s%3N; }

reading() { # reading NAME FD; sets idle
  ask "$1" "$2" observe
  [[ $answer =~ ^idle-time\ ([0-9]+)$ ]] || fail "$1: the reading was '$answer', not an idle time"
  idle=${BASH_REMATCH[1]}
}
mutter_reading() { # sets mutter_idle: mutter's own answer
  mutter_idle=$("$python" "$here/gnome/idle_time.py") || fail "mutter's idle monitor did not answer"
}
session_idle_at_least() { reading probe "$probe_fd" && ((idle >= $1)); }
wait_for_session_idle() { # wait_for_session_idle WHAT: until a key missed would show plainly
  e2e_poll 60 session_idle_at_least 3000 ||
    fail "$1: the session's idle time did not grow to 3 s within 60 s (last reading $idle ms)"
}

# --- 1. The session's source, and XWayland's for the contrast.
start_with_input probe "$probe"
probe_fd=$input_fd
probe_pid=$started_pid
first_line probe
[[ $answer == "source mutter" ]] || fail "on GNOME with XWayland the source was '$answer', not mutter"
start_with_input x-probe env -u WAYLAND_DISPLAY -u XDG_SESSION_TYPE "$probe"
x_probe_fd=$input_fd
x_probe_pid=$started_pid
first_line x-probe
[[ $answer == "source x11" ]] || fail "told of an X11 session, the probe's source was '$answer'"

# --- 2. The readings agree with mutter's own.
for _ in 1 2 3; do
  mutter_reading
  before=$mutter_idle
  reading probe "$probe_fd"
  mutter_reading
  ((before <= idle && idle <= mutter_idle)) ||
    fail "the source read $idle ms between mutter's own $before and $mutter_idle ms"
done

# --- 3. XTEST into XWayland: XWayland counts it, mutter and the source do not.
wait_for_session_idle "before the XTEST key"
session_before=$idle
sent_at=$(now_ms)
xdotool key F1 || fail "xdotool could not press a key on XWayland"
reading x-probe "$x_probe_fd"
read_at=$(now_ms)
((idle <= read_at - sent_at + 5)) ||
  fail "XWayland's counter was $idle ms after the XTEST key, $((read_at - sent_at)) ms after it was sent: the key did not reach XWayland"
reading probe "$probe_fd"
((idle >= session_before)) ||
  fail "the source's idle time fell from $session_before to $idle ms at an XTEST key that mutter does not count"
echo "3. XTEST: XWayland's counter fell, the session's idle time went on from $session_before to $idle ms"

# --- 4. A key that mutter counts.
start_with_input mutter-key "$python" "$here/idle_mutter_key.py"
key_fd=$input_fd
first_line mutter-key
[[ $answer == ready ]] || fail "no remote-desktop session with mutter: '$answer'"
for round in 1 2; do
  wait_for_session_idle "before the counted key $round"
  before=$idle
  sent_at=$(now_ms)
  ask mutter-key "$key_fd" press
  [[ $answer == pressed ]] || fail "mutter did not take the key: '$answer'"
  reading probe "$probe_fd"
  read_at=$(now_ms)
  ((idle <= read_at - sent_at + 5)) ||
    fail "the source read $idle ms after a key mutter counts, $((read_at - sent_at)) ms after it was sent (before: $before ms)"
done
exec {key_fd}>&-

# --- 5. mutter stopped: no answer, within the bound; then readings again.
mutter_pid=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
  --method org.freedesktop.DBus.GetConnectionUnixProcessID org.gnome.Mutter.IdleMonitor |
  grep -o '[0-9]\+' | tail -n1)
[[ -n $mutter_pid ]] || fail "could not find mutter's process on the bus"
kill -STOP "$mutter_pid"
ask probe "$probe_fd" observe
stopped_answer=$answer
kill -CONT "$mutter_pid"
[[ $stopped_answer == no-answer ]] || fail "while mutter was stopped the reading was '$stopped_answer'"
reading probe "$probe_fd"

# The probes' input is held open by what the script started after them (they inherit the pipes),
# so they are told to end rather than given the end of their input.
echo quit >&"$probe_fd"
echo quit >&"$x_probe_fd"
for pid in "$probe_pid" "$x_probe_pid"; do
  e2e_wait_for_exit "$pid" 30 || fail "a probe did not end at quit"
  ((exit_status == 0)) || fail "a probe ended with status $exit_status"
done
[[ ! -s $work/probe.err && ! -s $work/x-probe.err ]] || fail "a probe wrote to standard error"
echo "idle gnome: mutter's idle time, not XWayland's; a counted key makes it fall; a stopped mutter is no answer"
