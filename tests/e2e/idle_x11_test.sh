#!/usr/bin/env bash
# The idle source of an X11 session, read by the probe as the presence loop reads it, on Xvfb:
#   1. the source is the X server's idle time; it grows while nothing happens, and falls at an
#      XTEST key from another client (xdotool) and at the probe's own press through the X11
#      route: just after either, it is no more than the time since the key was sent;
#   2. the server goes away: the reading is "no answer" and the probe goes on, silently; a server
#      that comes back on the same display without the XScreenSaver extension is read through
#      SYNC's IDLETIME counter instead, which falls at a key from xdotool and at the probe's own
#      press just the same.
#
#   idle_x11_test.sh PATH/TO/nodvane_idle_probe
set -uo pipefail
probe=$1

# shellcheck source=scripts/lib/e2e.sh
source "$(dirname "$0")/../../scripts/lib/e2e.sh"
e2e_begin
e2e_start_xvfb

coproc PROBE { exec "$probe" 2>"$work/probe.err"; }
# shellcheck disable=SC2153 # coproc sets PROBE_PID
probe_pid=$PROBE_PID
e2e_track "$probe_pid"
e2e_show_on_failure "$work/probe.err" "the probe's standard error"

# Whatever the X server does, the probe answers within 30 s.
read_line() { # read_line WHAT; sets reply
  read -r -t 30 reply <&"${PROBE[0]}" || fail "$1: no answer within 30 s (the probe ended or hangs)"
}
ask() { # ask COMMAND WHAT; sets reply
  echo "$1" >&"${PROBE[1]}" || fail "$2: the probe has gone"
  read_line "$2"
}
now_ms() { date +%s%3N; }

read_line "the source"
[[ $reply == "source x11" ]] || fail "in an X11 session the source was '$reply', not x11"

idle_reading() { # idle_reading WHAT; sets idle
  ask observe "$1"
  [[ $reply =~ ^idle-time\ ([0-9]+)$ ]] || fail "$1: the reading was '$reply', not an idle time"
  idle=${BASH_REMATCH[1]}
}

# The idle time grows to a few seconds: long enough that a key which the source missed would
# show as far more than the time since that key.
idle_at_least() { # idle_at_least MS WHAT
  idle_reading "$2"
  ((idle >= $1))
}

# The idle time just after a key is at most the time since the key was sent (plus the rounding of
# two millisecond clocks): a reading that missed the key would be the earlier idle time and more.
check_falls() { # check_falls WHAT COMMAND...
  local what=$1 before sent_at read_at
  shift
  e2e_poll 60 idle_at_least 3000 "$what: waiting for idle time" ||
    fail "$what: the idle time did not grow to 3 s within 60 s (last reading $idle ms)"
  before=$idle
  sent_at=$(now_ms)
  "$@"
  read_at=$(now_ms)
  ((idle <= read_at - sent_at + 5)) ||
    fail "$what: the idle time was $idle ms after the key, $((read_at - sent_at)) ms after it was sent (before: $before ms)"
}

xdotool_key() {
  xdotool key F1 || fail "xdotool could not press a key"
  idle_reading "the reading after xdotool's key"
}
probe_press() {
  ask press "the probe's own press"
  [[ $reply =~ ^pressed\ idle-time\ ([0-9]+)$ ]] ||
    fail "the probe's press through the X11 route gave '$reply'"
  idle=${BASH_REMATCH[1]}
}

# --- 1. XScreenSaver's idle time.
idle_reading "the first reading"
first=$idle
grown() { idle_reading "a later reading" && ((idle > first)); }
e2e_poll 30 grown || fail "the idle time did not grow while nothing happened (first $first ms, then $idle ms)"
check_falls "an XTEST key from xdotool" xdotool_key
check_falls "the probe's own press" probe_press

# --- 2. The server goes away, and another comes on the same display without XScreenSaver.
display_number=${DISPLAY#:}
e2e_stop "$xvfb_pid"
ask observe "a reading without a server"
[[ $reply == no-answer ]] || fail "without an X server the reading was '$reply', not no-answer"
kill -0 "$probe_pid" 2>/dev/null || fail "the probe ended when the X server went away"
ask observe "a second reading without a server"
[[ $reply == no-answer ]] || fail "without an X server the second reading was '$reply'"

e2e_start xvfb-again Xvfb ":$display_number" -nolisten tcp -noreset -screen 0 1280x1024x24 \
  -extension MIT-SCREEN-SAVER
second_server=$started_pid
server_answers() {
  kill -0 "$second_server" 2>/dev/null || fail "the second Xvfb ended"
  xdpyinfo >/dev/null 2>&1
}
e2e_poll 30 server_answers || fail "the second Xvfb did not come up on :$display_number"
xdpyinfo -queryExtensions | grep -q MIT-SCREEN-SAVER &&
  fail "the second Xvfb has the XScreenSaver extension although it was turned off"
idle_reading "the first reading from the second server (SYNC's IDLETIME)"
check_falls "an XTEST key, read through IDLETIME" xdotool_key
# The input route notices the lost server at one question and connects afresh at a later one.
route_allows() { ask allowed "the route's answer" && [[ $reply == "allowed yes" ]]; }
e2e_poll 30 route_allows || fail "the X11 route did not find the second server: '$reply'"
check_falls "the probe's own press, read through IDLETIME" probe_press

eval "exec ${PROBE[1]}>&-"
e2e_wait_for_exit "$probe_pid" 30 || fail "the probe did not end with its input"
((exit_status == 0)) || fail "the probe ended with status $exit_status"
[[ ! -s $work/probe.err ]] || fail "the probe wrote to standard error"
echo "idle x11: XScreenSaver and IDLETIME fall at keys; a server gone is no answer"
