#!/usr/bin/env bash
# The shipped program on a GNOME desktop that locks: gnome-shell running its real lock code
# (nested, with stand-ins for logind and the display manager), the RemoteDesktop portal with its
# consent dialog, and a person who accepts that dialog whenever it shows. The program is switched
# on in its settings (all day, every day, F15 every $interval s). Each row of the table is one
# thing that happens to the desktop; afterwards the program must hold the desktop's grant again,
# and from its first counted press on, mutter's idle time (what GNOME's "away" follows) stays
# under the interval plus 1.5 s for $sample_seconds s:
#   lock_unlock          the screen locks (the portal ends the session) and is unlocked;
#   lock_while_asking    the screen locks while the dialog is open and not yet answered;
#   locked_at_start      the program starts while the screen is locked: it may not ask while
#                        locked (no CreateSession), and asks right after the unlock;
#   backend_killed       the portal's GNOME backend dies (SIGKILL): no key may go to the dead
#                        session afterwards, and the backend started again is alive at the end;
#   stopped_from_top_bar the person stops the remote control from the top bar's indicator: no
#                        dialog may come back by itself (this row ends the table).
# What the portal is asked and answers is watched on the session bus (dbus-monitor); steps are
# marked on the bus with signals of the test's own, so "after a step" is the bus's own order.
# Every dialog is opened over the program's window (Start carries its exported Wayland handle).
# Screenshots of the lock screen and of the desktop just after the unlock are kept in
# SCREENSHOT_DIR.
#
#   gnome_lock_test.sh PATH/TO/nodvane [SCREENSHOT_DIR]
# GNOME_LOCK_ROWS="ROW..." runs only those rows, in the table's order.
set -uo pipefail
program=$1
here=$(cd "$(dirname "$0")" && pwd)
gnome=$here/gnome
python=/usr/bin/python3 # Debian's: its gi and AT-SPI bindings, whatever Python is first on PATH

# shellcheck source=scripts/lib/e2e.sh
source "$here/../../scripts/lib/e2e.sh"
# shellcheck source=scripts/lib/gnome_shell_session.sh
source "$here/../../scripts/lib/gnome_shell_session.sh"
e2e_begin
shots=${2:-$work/shots}
mkdir -p "$shots"
rm -f "$shots"/*.png

interval=6                          # seconds between presses
bound_ms=$((interval * 1000 + 1500)) # the highest idle time allowed while the grant is held
sample_seconds=25                   # how long the idle time is watched after each step
grant_seconds=90   # from a step to the grant held again (a due press, the dialog, the person's
                   # answer), on a loaded machine
ask_seconds=$((2 * interval + 20)) # from an unlock to the program's new CreateSession
press_seconds=$((2 * interval + 20)) # from the grant to the first press mutter counts
locked_seconds=$((2 * interval))    # how long a locked screen stays locked: two due presses
quiet_seconds=$((3 * interval))     # how long no dialog may show by itself

rows=(
  # NAME                 AFTERWARDS
  "lock_unlock           held"
  "lock_while_asking     held"
  "locked_at_start       held"
  "backend_killed        held_no_keys_to_the_dead"
  "stopped_from_top_bar  not_asked_again"
)

e2e_write_settings enabled=true interval="$interval"

gnome_shell_session_start
echo "the GNOME Shell session was ready in $gnome_shell_ready_seconds s"
e2e_show_on_failure "$work/portal-events" "the portal's calls and answers, with the test's marks"
e2e_show_on_failure "$work/idle-summary" "mutter's idle time after each step"
e2e_show_on_failure "$work/person.log" "the person's answers to the dialog"

# --- What the portal is asked and answers, in the bus's order, with the test's marks among it.
traffic=$work/bus-traffic
dbus-monitor --session \
  "type='signal',interface='org.nodvane.test.Mark'" \
  "type='method_call',interface='org.freedesktop.portal.RemoteDesktop'" \
  "type='method_call',interface='org.freedesktop.portal.Session'" \
  "type='method_call',interface='org.freedesktop.portal.Request'" \
  "type='signal',interface='org.freedesktop.portal.Request',member='Response'" \
  "type='signal',interface='org.freedesktop.portal.Session',member='Closed'" \
  >"$traffic" 2>"$work/bus-traffic.err" &
e2e_track $!
marks=0
# A mark on the bus: everything the monitor prints after it happened after this moment.
mark() { # mark NAME; the name must be new
  gdbus emit --session --object-path /org/nodvane/test --signal org.nodvane.test.Mark.Step \
    "'$1'" >/dev/null || fail "could not send the mark $1"
  e2e_poll 30 grep -qF "string \"$1\"" "$traffic" || fail "the bus monitor did not see the mark $1"
}
mark_until_seen() { # the monitor's start: it listens once a mark reaches it
  marks=$((marks + 1))
  gdbus emit --session --object-path /org/nodvane/test --signal org.nodvane.test.Mark.Step \
    "'monitor-$marks'" >/dev/null
  grep -qF 'string "monitor-' "$traffic"
}
e2e_poll 30 mark_until_seen || fail "the bus monitor did not start"

# One line per message: "mark NAME", "call MEMBER [FIRST OBJECT PATH]" (a Start's also with
# "parent=wayland" or "parent=none": whether the dialog was given our window), "response CODE
# [devices]" (a Start's answer carries the devices granted), "closed SESSION".
portal_events() {
  awk '
    function quoted(line) { sub(/^[^"]*"/, "", line); sub(/"$/, "", line); return line }
    function flush() {
      if (kind == "") return
      if (kind == "mark") print "mark", text
      else if (kind == "call" && member == "Start")
        print "call", member, object, (parent ~ /^wayland:/ ? "parent=wayland" : "parent=none")
      else if (kind == "call") print "call", member, object
      else if (member == "Response") print "response", code, (devices ? "devices" : "")
      else if (member == "Closed") print "closed", path
      kind = ""
    }
    /^(signal|method call|method return|error) / {
      flush()
      member = $0; sub(/.*member=/, "", member)
      path = $0; sub(/.*path=/, "", path); sub(/;.*/, "", path)
      iface = $0; sub(/.*interface=/, "", iface); sub(/;.*/, "", iface)
      kind = ""
      if (/^method call/) kind = "call"
      else if (/^signal/) kind = iface == "org.nodvane.test.Mark" ? "mark" : "signal"
      object = ""; code = ""; devices = 0; text = ""; parent = ""
      next
    }
    kind == "call" && member == "Start" && parent == "" && /^   string "/ { parent = quoted($0) }
    kind != "" && object == "" && /^   object path "/ { object = quoted($0) }
    kind == "mark" && text == "" && /^   string "/ { text = quoted($0) }
    kind == "signal" && code == "" && /^   uint32 / { code = $2 }
    kind == "signal" && /string "devices"/ { devices = 1 }
    END { flush() }' "$traffic"
}
events_after() { # events_after MARK: the events since that mark
  portal_events | awk -v mark="$1" 'seen { print } $1 == "mark" && $2 == mark { seen = 1 }'
}
granted_after() { events_after "$1" | grep -q '^response 0 devices$'; }
calls_after() { events_after "$1" | awk -v member="$2" '$1 == "call" && $2 == member' | wc -l; }
asked_after() { (($(calls_after "$1" CreateSession) > 0)); }
closed_after() { events_after "$1" | grep -q '^closed '; }

# --- mutter's idle time, about ten readings a second: "BEFORE AFTER IDLE" (monotonic ms, ms).
e2e_start_watcher "$work/idle" "the idle-time reader" "$python" "$gnome/idle_time.py" watch
idle_lines() { wc -l <"$work/idle"; }
idle_now_seconds() { awk 'NF == 3 { idle = $3 } END { printf "%.1f", idle / 1000 }' "$work/idle"; }
idle_fell_since() { # idle_fell_since LINE: a reading after LINE lower than the one before it
  tail -n +"$(($1 + 1))" "$work/idle" | awk 'NF == 3 && seen && $3 < last { found = 1 }
    NF == 3 { seen = 1; last = $3 } END { exit !found }'
}
idle_span_ms() { # idle_span_ms LINE: the time the readings after LINE cover
  tail -n +"$(($1 + 1))" "$work/idle" | awk 'NF == 3 && first == "" { first = $1 }
    NF == 3 { last = $2 } END { print (first == "" ? 0 : last - first) }'
}
idle_covers() { (($(idle_span_ms "$1") >= sample_seconds * 1000)); }

# --- The person: accepts the dialog whenever it shows, unless away (the file person-away).
person() {
  local child=''
  trap '[[ -n $child ]] && kill "$child" 2>/dev/null; exit 0' TERM
  while :; do
    if [[ -e $work/person-away ]]; then
      echo away >"$work/person-state"
      sleep 0.2
      continue
    fi
    echo here >"$work/person-state"
    "$python" "$gnome/accept_portal_dialog.py" share 5 2>"$work/person.err" &
    child=$!
    if wait "$child"; then
      echo "$(date +%T) accepted the dialog" >>"$work/person.log"
    elif ! grep -q 'dialog showed within' "$work/person.err"; then
      cat "$work/person.err" >>"$work/person.log"
    fi
    child=''
  done
}
person_is_away() { [[ $(cat "$work/person-state" 2>/dev/null) == away ]]; }
person_away() { # until the person has stopped answering
  touch "$work/person-away"
  e2e_poll 60 person_is_away || fail "the person did not step away"
}
person_back() { rm -f "$work/person-away"; }
person &
e2e_track $!

# --- The program.
program_pid=''
program_runs() { [[ -n $program_pid ]] && kill -0 "$program_pid" 2>/dev/null; }
program_on_bus() {
  program_runs || fail "the program ended (see its output)"
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner com.nodvane.app 2>/dev/null | grep -q true
}
program_start() {
  e2e_start program "$program"
  program_pid=$started_pid
  e2e_poll 60 program_on_bus || fail "the program did not take its name on the session bus"
}
program_stop() {
  [[ -n $program_pid ]] || return 0
  e2e_stop "$program_pid"
  program_pid=''
}
starts=0
program_granted() { # the program runs and holds the grant (a row may start with it)
  program_runs && return 0
  starts=$((starts + 1))
  mark "start-$starts"
  program_start
  e2e_poll "$grant_seconds" granted_after "start-$starts" ||
    fail "the program did not hold the grant within $grant_seconds s of its start"
  press_counted
}
press_counted() { # until mutter counts a press, from now on
  local from
  from=$(idle_lines)
  e2e_poll "$press_seconds" idle_fell_since "$from" ||
    fail "the grant is held, but mutter counted no press within $press_seconds s;" \
      "its idle time is now $(idle_now_seconds) s"
}

# --- The rows.
row=''
# Every failure names its row and shows the portal's traffic as it stands at that moment.
eval "e2e_plain_fail() $(declare -f fail | tail -n +2)"
fail() {
  portal_events >"$work/portal-events" 2>/dev/null
  e2e_plain_fail "${row:+$row: }$*"
}

shell_shot() { # shell_shot NAME: a settled screenshot of the nested shell
  gnome_shell_find_window
  DISPLAY=$gnome_shell_host_display shot "$1" "$gnome_shell_window"
}

row_lock_unlock() {
  program_granted
  mark "$row"
  gnome_shell_lock
  # The lock fades the screen to black; the person's pointer brings up the lock screen.
  gnome_shell_move_pointer
  shell_shot locked
  sleep "$locked_seconds" # the screen stays locked for two due presses
  gnome_shell_is_locked || fail "the screen did not stay locked"
  gnome_shell_unlock
  gnome_shell_screenshot "$shots/unlocked.png" # the unlock's animation is over once it says so
  after_mark=$row
}

row_lock_while_asking() {
  person_away
  program_stop
  mark "$row"
  program_start
  "$python" "$gnome/portal_dialog_shown.py" "$grant_seconds" 2>>"$work/person.log" ||
    fail "the program's first due press brought no dialog"
  gnome_shell_lock
  sleep "$locked_seconds"
  gnome_shell_unlock
  person_back
  after_mark=$row
}

row_locked_at_start() {
  program_stop
  gnome_shell_lock
  mark "$row-locked"
  program_start
  sleep "$locked_seconds" # two due presses with the screen locked
  local asked
  asked=$(calls_after "$row-locked" CreateSession)
  ((asked == 0)) || fail "the program asked the portal for a session $asked times while locked"
  mark "$row-unlocked"
  gnome_shell_unlock
  e2e_poll "$ask_seconds" asked_after "$row-unlocked" ||
    fail "the program asked for no session within $ask_seconds s of the unlock"
  after_mark=$row-unlocked
}

row_backend_killed() {
  program_granted
  dead_session=$(portal_events | awk '$1 == "call" && $2 == "Start" { session = $3 }
    END { print session }')
  [[ -n $dead_session ]] || fail "no started session is known before the kill"
  mark "$row"
  gnome_shell_kill_portal_backend
  after_mark=$row
}

row_stopped_from_top_bar() {
  program_granted
  person_away
  mark "$row"
  gnome_shell_click_top_bar "Stop Screen Sharing"
  e2e_poll 30 closed_after "$row" ||
    fail "the stop in the top bar did not end the program's session"
  after_mark=$row
}

# Afterwards: the grant is held again, and from the first press mutter counts on, the idle time
# stays under the bound.
after_held() {
  e2e_poll "$grant_seconds" granted_after "$after_mark" ||
    fail "the grant was not held again within $grant_seconds s of the step;" \
      "mutter's idle time is now $(idle_now_seconds) s"
  press_counted
  local from
  from=$(idle_lines)
  e2e_poll $((sample_seconds * 3)) idle_covers "$from" ||
    fail "mutter's idle time was not read for $sample_seconds s"
  local worst
  worst=$(tail -n +"$((from + 1))" "$work/idle" |
    awk 'NF == 3 && $3 > worst { worst = $3 } END { print worst + 0 }')
  echo "$row: highest idle time $worst ms over $sample_seconds s" >>"$work/idle-summary"
  ((worst <= bound_ms)) ||
    fail "mutter's idle time reached $worst ms after the grant was held again (at most $bound_ms)"
  program_runs || fail "the program ended"
}

# ... and no key went to the session that died with the backend, and the backend that the bus
# started again still runs.
after_held_no_keys_to_the_dead() {
  after_held
  local sent backend
  sent=$(events_after "$after_mark" |
    awk -v dead="$dead_session" '$1 == "call" && $2 ~ /^NotifyKeyboard/ && $3 == dead' | wc -l)
  ((sent == 0)) || fail "$sent keys went to the dead session $dead_session after the kill"
  backend=$(gnome_shell_name_owner_pid org.freedesktop.impl.portal.desktop.gnome)
  if [[ -z $backend || $backend == "$gnome_shell_killed_pid" ]] ||
    ! kill -0 "$backend" 2>/dev/null; then
    fail "the portal's GNOME backend does not run again at the end"
  fi
}

# Afterwards: no dialog shows by itself, and the program asks the portal nothing.
after_not_asked_again() {
  local dialog=0
  "$python" "$gnome/accept_portal_dialog.py" absent "$quiet_seconds" 2>>"$work/person.log" ||
    dialog=1
  ((dialog == 0)) || fail "a dialog came back by itself after the person's stop"
  local asked
  asked=$(($(calls_after "$after_mark" CreateSession) + $(calls_after "$after_mark" Start)))
  ((asked == 0)) || fail "the program asked the portal again by itself after the person's stop"
  program_runs || fail "the program ended"
}

dead_session=''
selected=" ${GNOME_LOCK_ROWS:-} "
started=$SECONDS
for entry in "${rows[@]}"; do
  read -r row afterwards <<<"$entry"
  [[ $selected == "  " || $selected == *" $row "* ]] || continue
  row_started=$SECONDS
  after_mark=''
  "row_$row"
  [[ -z $after_mark ]] || "after_$afterwards"
  echo "$row: passed in $((SECONDS - row_started)) s"
done
# Every dialog opened over the program's window: Start named it by its exported Wayland handle.
unparented=$(portal_events | awk '$1 == "call" && $2 == "Start" && $4 != "parent=wayland"' | wc -l)
((unparented == 0)) || fail "$unparented of the dialogs were not given the program's window"
cat "$work/idle-summary" 2>/dev/null
echo "all rows passed in $((SECONDS - started)) s; screenshots in $shots"
