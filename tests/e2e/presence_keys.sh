#!/usr/bin/env bash
# End-to-end test of the presence engine's key presses on an X server of its own (Xvfb):
# the real loop with the XTest synthesizer presses F15 every five seconds, then Shift+k after
# the settings change; an independent client sees every key event in order. F15 is missing
# from Xvfb's keymap, so it goes through the spare-keycode binding, which must be undone when
# the program exits normally, while a binding the program did not make is reused and left alone.
# A character is found in the layout's active group.
#
#   presence_keys.sh PRESENCE_DRIVER KEY_OBSERVER
set -euo pipefail
driver=$1
observer=$2

# shellcheck source=scripts/lib/e2e.sh
source "$(dirname "$0")/../../scripts/lib/e2e.sh"
e2e_begin
e2e_show_on_failure "$work/events" "observed events"
# The server does not reset when its last client leaves, so a keymap change made while no other
# client is connected survives that client, as it would in a desktop session.
e2e_start_xvfb

start_observer() {
  e2e_start_watcher "$work/events" "the observer" "$observer" watch
  observer_pid=$started_pid
}

# The observer prints, before it ends, every event that happened before it was asked to stop, so
# the events are complete once it has ended.
stop_observer() {
  e2e_stop "$observer_pid"
  observer_pid=
}

# Splits the observed events into press sequences: "F" for F15 down and up, "S" for Shift down,
# k down, k up, Shift up. Prints the kinds in order, then the gaps between the sequences' starts
# in milliseconds of server time, one a line. Any other event is an error.
sequences() {
  awk '
    BEGIN { n = 0; g = 0 }
    /^ready$/ { next }
    { time[n] = $1; event[n] = $2 " " $3; n++ }
    END {
      i = 0
      while (i < n) {
        if (event[i] == "press F15" && event[i + 1] == "release F15") {
          kinds = kinds "F"; start[g++] = time[i]; i += 2
        } else if (event[i] == "press Shift_L" && event[i + 1] == "press k" &&
                   event[i + 2] == "release k" && event[i + 3] == "release Shift_L") {
          kinds = kinds "S"; start[g++] = time[i]; i += 4
        } else {
          print "unexpected event " (i + 1) ": " event[i]; exit 1
        }
      }
      print kinds
      for (j = 1; j < g; j++) print start[j] - start[j - 1]
    }' "$work/events"
}

# The loop presses only once the X server has had no input for the interval: until then it takes
# any input for the person's (the server's start counts as input, and so do the presses of a driver
# that has just ended). Each driver starts once that is so, and presses at its first tick.
quiet_for_an_interval() { (($("$observer" idle) >= 5000)); }
wait_until_quiet() {
  e2e_poll 30 quiet_for_an_interval || fail "the X server did not stay without input for 5 s"
}

# 0. Synthetic input is allowed exactly when a display with XTEST can be opened.
[[ $("$driver" trust) == yes ]] || fail "input not trusted on a display with XTEST"
[[ $(env -u DISPLAY "$driver" trust) == no ]] || fail "input trusted without a display"
[[ $(DISPLAY=:nonexistent "$driver" trust) == no ]] || fail "input trusted on a display that cannot be opened"

# 1. F15 through a spare keycode, then Shift+k; the binding is undone at exit.
[[ -z $("$observer" bound F15) ]] || fail "Xvfb's keymap unexpectedly has F15"
start_observer
wait_until_quiet
"$driver" 11 9 || fail "the driver failed"
after_exit=$("$observer" bound F15)
stop_observer

result=$(sequences) || fail "$result"
kinds=$(head -n1 <<<"$result")
# The first press comes at the first tick; at least three presses fit in the run.
[[ $kinds =~ ^F+S+$ && ${#kinds} -ge 3 ]] ||
  fail "press sequences were '$kinds', expected F15 presses, then Shift+k presses"
# Never closer than the five-second interval allows, with a second's slack for the loop's
# one-second tick. No upper bound: a busy machine may delay a press by any amount, and enough
# presses within the run are already required above.
while read -r gap; do
  ((gap >= 4000)) || fail "two presses were $gap ms apart"
done < <(tail -n +2 <<<"$result")
[[ -z $after_exit ]] || fail "F15 is still bound to keycode $after_exit after a normal exit"

# 2. A keycode already bound to F15 (as an earlier run killed before it could clean up leaves
#    it) is used as it is and left in place.
prebound=$("$observer" bind F15)
start_observer
wait_until_quiet
"$driver" 7 0 || fail "the driver failed"
stop_observer
result=$(sequences) || fail "$result"
[[ $(head -n1 <<<"$result") =~ ^F+$ ]] || fail "no F15 press on the pre-bound keycode"
used=$(awk '$2 == "press" { print $4 }' "$work/events" | sort -u)
[[ $used == "$prebound" ]] || fail "F15 was posted on keycode '$used', not on the bound $prebound"
[[ $("$observer" bound F15) == "$prebound" ]] || fail "the pre-existing F15 binding was removed"

# 3. A synthesizer that is destroyed gives its spare keycode back at once (the keysym is then
#    gone before the observer can name the key, so only the keycode's events are counted).
"$observer" unbind F15  # the binding left by step 2
[[ -z $("$observer" bound F15) ]] || fail "could not clear F15 before the destroy check"
start_observer
coproc DRIVER { "$driver" destroy; }
# shellcheck disable=SC2153 # coproc sets DRIVER_PID
driver_pid=$DRIVER_PID
e2e_track "$driver_pid"
read -r line <&"${DRIVER[0]}" || line=
[[ $line == destroyed ]] || fail "the driver did not destroy its synthesizer"
while_alive=$("$observer" bound F15)
eval "exec ${DRIVER[1]}>&-"
wait "$driver_pid" || fail "the driver failed"
e2e_forget "$driver_pid"
stop_observer
[[ -z $while_alive ]] || fail "F15 still bound to $while_alive after the synthesizer was destroyed"
[[ $(awk '$2 == "press"' "$work/events" | wc -l) -eq 1 &&
   $(awk '$2 == "release"' "$work/events" | wc -l) -eq 1 ]] ||
  fail "expected one key press and one release from the destroyed synthesizer"

# 4. A character of the active group: with a "us,ru"-like layout (Latin first, Cyrillic second on
#    the same keys) and the second group locked, "Л" is the key that types л/Л there. It is posted
#    as it is: no Shift added and no spare keycode bound for the character.
el_key=$("$observer" second-group k K Cyrillic_el Cyrillic_EL) ||
  fail "could not set up the two-group layout"
start_observer
"$driver" click Л || fail "the driver could not click Л"
stop_observer
[[ $(awk '$2 == "press" || $2 == "release" { print $2, $4 }' "$work/events") == \
   "press $el_key"$'\n'"release $el_key" ]] ||
  fail "Л was not one click of keycode $el_key, the key of the active group"
[[ $("$observer" bound Cyrillic_EL) == "$el_key" && -z $("$observer" bound U041B) ]] ||
  fail "a spare keycode was bound for Л"

echo "presence key presses: ok ($kinds)"
