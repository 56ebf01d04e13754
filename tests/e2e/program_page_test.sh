#!/usr/bin/env bash
# The shipped program with its real page on an X server of its own (Xvfb), driven by the keyboard
# only, as a user without a mouse would. Two runs on the same settings file:
#   1. the look: light theme, the permission popover ("?"), dark theme (the theme button, which
#      must also save the choice), key capture ("Change", left with Escape); a screenshot of each
#      is kept for people to look at;
#   2. the work: the master switch reached with Tab from "?", where the page starts, and pressed
#      with space saves "enabled": true, and with an all-day window and a five-second interval an
#      independent X client then sees F15 pressed and released again and again, never before.
# Both runs keep their page's first web process (nothing was taken for a hung page) and end with
# Ctrl+Q, status 0 and nothing on the terminal.
#
#   program_page_test.sh PATH/TO/nodvane PATH/TO/nodvane_key_observer SCREENSHOT_DIR
set -uo pipefail
program=$1
observer=$2
shots=$3

# shellcheck source=scripts/lib/e2e.sh
source "$(dirname "$0")/../../scripts/lib/e2e.sh"
# shellcheck source=tests/e2e/web_process.sh
source "$(dirname "$0")/web_process.sh"
e2e_begin
e2e_show_on_failure "$settings" "the settings file"
e2e_show_on_failure "$work/events" "key events seen"
# The server does not reset between clients, so the program's F15 binding on a spare keycode stays
# while the observer, another client, looks it up, as on a desktop with many clients connected.
e2e_start_x_desktop
e2e_clear_shots

# Switched off, every day on with an all-day window (start equal to end), F15 every 5 s.
e2e_write_settings

start_program() {
  e2e_start_program "$program"
  e2e_focus_window
  web_process "$program_pid"
  page_web_pid=$web_pid
}

press() { xdotool key --delay 150 "$@"; }

# Pixels that differ between two screenshots.
pixels_differing() { compare -metric AE "$shots/$1.png" "$shots/$2.png" null: 2>&1 | cut -d' ' -f1; }
brightness() { convert "$shots/$1.png" -colorspace Gray -format '%[fx:round(mean*1000)]' info:; }

# Polls the settings file for an extended regular expression. The file is written indented, so the
# record's own members start a line with two spaces (the days' "enabled" stand deeper).
wait_for_setting() { # wait_for_setting PATTERN DESCRIPTION
  for _ in $(seq 150); do
    grep -Eq "$1" "$settings" 2>/dev/null && return 0
    sleep 0.2
  done
  fail "the settings file never came to hold $2"
}

quit_program() { # quit_program WHICH_RUN: Ctrl+Q, and the program ends by itself, silently
  # No key of the run was taken for a hung page: the page kept its first web process.
  same_web_process "$program_pid" "$page_web_pid" "$1"
  e2e_quit ctrl+q "$1: the program"
}

# --- 1. the look. The page starts with the focus on "?"; the focus order from there: the theme
#        button, the master switch, then "Change" (the wordmark has no link target; the popover's
#        buttons are hidden).
start_program
shot light
press Return
shot permission-popover
press shift+Tab Return # the open popover took the focus; Shift+Tab gives it back to "?"
shot permission-closed
(($(pixels_differing permission-popover permission-closed) > 2000)) ||
  fail "\"?\" did not open the permission popover (see $shots/permission-popover.png)"

press Tab Return # the theme button: Light, then Dark
shot dark
(($(brightness dark) < $(brightness light))) ||
  fail "the dark theme ($(brightness dark)) is not darker than the light one ($(brightness light))"
wait_for_setting '^  "theme": "dark"$' 'the dark theme'

press Tab Tab Return # past the master switch to "Change"
shot key-capture
press Escape
shot key-capture-left
(($(pixels_differing key-capture key-capture-left) > 500)) ||
  fail "\"Change\" did not start key capture, or Escape did not end it (see $shots/key-capture.png)"
quit_program "first run"
grep -Eq '^  "enabled": false,$' "$settings" || fail "the first run switched the presses on"

# --- 2. the work, watched by an independent client of the X server.
e2e_start_watcher "$work/events" "the key observer" "$observer" watch
observer_pid=$started_pid

start_program
shot dark-again # the saved theme is back, and the page is ready for keys
press Tab Tab space
wait_for_setting '^  "enabled": true,$' '"enabled": true'

# Counts F15 press-and-release pairs; fails on an F15 event before the space bar's press.
f15_pairs() {
  awk '
    $2 == "press" && $3 == "space" { switched = 1 }
    $3 == "F15" && !switched { early = 1 }
    $2 == "press" && $3 == "F15" { down = 1; next }
    $2 == "release" && $3 == "F15" && down { pairs++ }
    { down = 0 }
    END { print pairs + 0; exit early }' "$work/events"
}
pairs=0
for _ in $(seq 150); do
  pairs=$(f15_pairs) || fail "F15 was pressed while the switch was still off"
  ((pairs >= 2)) && break
  sleep 0.2
done
((pairs >= 2)) || fail "saw $pairs F15 press-and-release pairs within 30 s of switching on"
# Taken without waiting to settle: the status dot pulses while the presses run.
import -window "$window" "$shots/switched-on.png" 2>/dev/null

e2e_stop "$observer_pid"
quit_program "second run"
bound=$("$observer" bound F15)
[[ -z $bound ]] || fail "F15 is still bound to keycode $bound after the program ended"

echo "program page: all checks passed ($pairs F15 presses seen; screenshots in $shots)"
