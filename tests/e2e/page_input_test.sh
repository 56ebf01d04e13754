#!/usr/bin/env bash
# The page in the program's own engine (WebKitGTK), driven like a person drives it: real key
# presses and mouse moves from xdotool on a private Xvfb, results read from the settings file and
# from screenshots (kept in SCREENSHOT_DIR for people to look at). In order:
#   1. the master switch and a day pill, reached with Tab and pressed with the space bar and Return;
#   2. key capture: every modifier (Control, Alt, Shift, and the Super key as Meta) and the keys the
#      window itself would act on (Ctrl+W, Ctrl+Q, Ctrl+M, F10, F11, Alt+letter) are recorded and
#      saved, and none of them closes the window, opens a menu or ends the program;
#   3. outside capture the menus keep their keys: Alt+F and F10 open a menu, Escape closes it;
#   4. a time field typed into: click the hour, two digits, Tab, Tab;
#   5. a handle dragged with the mouse: nothing is saved while it is held, one save on release;
#   6. the permission popover opened with "?", kept open by a click inside it and closed by a click
#      outside it;
#   7. Ctrl+W closes the window and ends the program with status 0, silently.
# Throughout, the page keeps its first web process: no input is taken for a hung page.
#
#   page_input_test.sh PATH/TO/nodvane SCREENSHOT_DIR
set -uo pipefail
program=$1
shots=$2

# shellcheck source=scripts/lib/e2e.sh
source "$(dirname "$0")/../../scripts/lib/e2e.sh"
# shellcheck source=tests/e2e/web_process.sh
source "$(dirname "$0")/web_process.sh"
e2e_begin
e2e_show_on_failure "$settings" "the settings file"
e2e_start_x_desktop
e2e_clear_shots

# The defaults, but in the light theme so that the screenshots do not depend on the hour.
e2e_write_settings days=1111100 hours=9-17 interval=240

# Every save replaces the settings file through a new temporary file beside it: one new temporary
# name is one save.
e2e_start_watcher "$work/saves" "the settings-file watcher" node -e '
  const fs = require("fs");
  const seen = new Set();
  fs.watch(process.argv[1], (event, name) => {
    if (name && name.startsWith("config.json.tmp-") && !seen.has(name)) {
      seen.add(name);
      console.log(name);
    }
  });
  console.log("ready");' "${settings%/*}"
saves() { grep -vc '^ready$' "$work/saves"; }

# The value of a JavaScript expression over the settings record `c`, as JSON.
setting() {
  node -e 'const c = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
    console.log(JSON.stringify(eval(process.argv[2])));' "$settings" "$1" 2>/dev/null
}

wait_for_setting() { # wait_for_setting EXPRESSION EXPECTED_JSON DESCRIPTION
  local value
  for _ in $(seq 100); do
    value=$(setting "$1")
    [[ $value == "$2" ]] && return 0
    sleep 0.2
  done
  fail "$3: the settings file has $1 = $value, expected $2"
}

e2e_start_program "$program"
e2e_focus_window
# All this input must never be taken for a hung page: the page keeps its first web process.
web_process "$program_pid"
page_web_pid=$web_pid
geometry() { xwininfo -id "$window" | awk '/Absolute upper-left|Width:|Height:/ {printf "%s ", $NF}'; }
initial_geometry=$(geometry)
# The page sits below the menu bar and is 880 high; page positions below are in page pixels.
menu_bar=$(($(xwininfo -id "$window" | awk '/Height:/ {print $2}') - 880))

press() { xdotool key --delay 200 "$@"; }
click() { # click X Y, in page pixels
  xdotool mousemove --window "$window" "$1" $(($2 + menu_bar)) click 1
  sleep 0.4
}

pixels_differing() { compare -metric AE "$shots/$1.png" "$shots/$2.png" null: 2>&1 | cut -d' ' -f1; }

# Windows of the program on screen: its main window, plus one for an open menu.
program_windows() { xdotool search --onlyvisible --pid "$program_pid" 2>/dev/null | wc -l; }

window_untouched() { # window_untouched WHAT: the program runs, its window as it was, no menu open
  kill -0 "$program_pid" 2>/dev/null || fail "$1 ended the program"
  [[ $(geometry) == "$initial_geometry" ]] || fail "$1 moved or resized the window: $(geometry)"
  (($(program_windows) == 1)) || fail "$1 opened a menu or another window"
}

# Positions on the page (light theme, 460 wide, nothing scrolled).
change_button=(308 238) # "Change", and "Save" in its place while a short key is captured
help_button=(332 33)    # "?"
popover_text=(285 120)  # inside the open permission popover
blank_spot=(230 275)    # the schedule heading's empty right side
row_pitch=91            # from one day's row to the next
tuesday_start_hour=(110 $((316 + row_pitch)))
wednesday_end_handle=(325 $((348 + 2 * row_pitch)))

shot start

# --- 1. the master switch and a day pill by keyboard. The page starts with the focus on "?";
#        the focus order from there: the theme button, the master switch, "Change", "Reset",
#        Monday's pill.
press Tab Tab space
wait_for_setting 'c.enabled' true "space on the master switch"
press space
wait_for_setting 'c.enabled' false "space on the master switch again"
press Tab Tab Tab Return
wait_for_setting 'c.days.map((d) => d.enabled)' '[false,true,true,true,true,false,false]' \
  "Return on Monday's pill"
# The pill keeps the focus: space presses it again.
press space
wait_for_setting 'c.days.map((d) => d.enabled)' '[true,true,true,true,true,false,false]' \
  "space on Monday's pill, which kept the focus"
window_untouched "the switch and the pill"

# --- 2. key capture: KEYS (as xdotool names them) | stored key | stored modifiers
capture_cases=(
  "ctrl+w|W|Control"
  "ctrl+q|Q|Control"
  "ctrl+m|M|Control"
  "F10|F10|"
  "F11|F11|"
  "alt+f|F|Alt"
  "alt+e|E|Alt"
  "shift+k|K|Shift"
  "super+j|J|Meta"
  "shift a ctrl|A|Shift,Control"
)
for entry in "${capture_cases[@]}"; do
  IFS='|' read -r keys key modifiers <<<"$entry"
  click "${change_button[@]}"
  # shellcheck disable=SC2086 # one xdotool key name per word
  press $keys
  sleep 0.5
  window_untouched "$keys in key capture"
  [[ $keys == ctrl+w ]] && shot capture-ctrl-w
  click "${change_button[@]}" # Save
  expected=$(node -e 'console.log(JSON.stringify({ key: process.argv[1],
    modifiers: process.argv[2] ? process.argv[2].split(",") : [] }))' "$key" "$modifiers")
  wait_for_setting 'c.key' "$expected" "$keys in key capture, then Save"
  window_untouched "saving $keys"
done
shot key-saved

# --- 3. outside capture the menus keep their keys (the page does not take them)
for keys in alt+f F10; do
  press "$keys"
  for _ in $(seq 50); do
    (($(program_windows) == 2)) && break
    sleep 0.1
  done
  (($(program_windows) == 2)) || fail "$keys outside key capture opened no menu"
  import -window root "$shots/menu-$keys.png"
  press Escape Escape
  for _ in $(seq 50); do
    (($(program_windows) == 1)) && break
    sleep 0.1
  done
  window_untouched "Escape in the menu opened by $keys"
done

# --- 4. a time field, typed into as a person does
click "${tuesday_start_hour[@]}"
xdotool type --delay 150 07
press Tab Tab
wait_for_setting 'c.days[1]' '{"enabled":true,"start_hour":7,"start_min":0,"end_hour":17,"end_min":0}' \
  "07 typed into Tuesday's start"
shot time-typed

# --- 5. a handle dragged with the mouse: saved once, on release
before=$(saves)
x=${wednesday_end_handle[0]}
y=$((wednesday_end_handle[1] + menu_bar))
xdotool mousemove --window "$window" "$x" "$y" mousedown 1
for step in 10 20 30 40 43; do
  xdotool mousemove --window "$window" $((x + step)) "$y"
  sleep 0.2
done
shot dragging
(($(saves) == before)) || fail "the settings were saved while the handle was still held"
[[ $(setting 'c.days[2].end_hour') == 17 ]] || fail "the settings file changed during the drag"
xdotool mouseup 1
wait_for_setting 'c.days[2]' '{"enabled":true,"start_hour":9,"start_min":0,"end_hour":20,"end_min":15}' \
  "Wednesday's end dragged to 20:15"
sleep 2
(($(saves) == before + 1)) || fail "the drag was saved $(($(saves) - before)) times, expected once"

# --- 6. the permission popover: it covers tens of thousands of pixels; the focus ring a click
#        leaves on "?" or takes away is a few hundred
shot popover-before
click "${help_button[@]}"
shot popover-open
(($(pixels_differing popover-before popover-open) > 20000)) || fail "\"?\" did not open the popover"
click "${popover_text[@]}"
shot popover-clicked-inside
(($(pixels_differing popover-before popover-clicked-inside) > 20000)) ||
  fail "a click inside the popover closed it (see $shots/popover-clicked-inside.png)"
click "${blank_spot[@]}"
shot popover-closed
(($(pixels_differing popover-before popover-closed) < 2000)) ||
  fail "a click outside the popover did not close it (see $shots/popover-closed.png)"

same_web_process "$program_pid" "$page_web_pid" "the input above"

# --- 7. Ctrl+W outside capture closes the window and ends the program
e2e_quit ctrl+w "the program"

echo "page input: all checks passed (screenshots in $shots)"
