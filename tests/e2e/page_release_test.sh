#!/usr/bin/env bash
# The page let go while nobody looks. The shipped program on a private Xvfb, with openbox to
# minimise its window as a desktop does (without openbox the window is unmapped, which GTK reports
# as withdrawn, and mapped again). One case a run:
#   release  minimised: after the program's minute WebKit's web and network processes are gone;
#            restored: the first picture drawn shows the page as before (a picture of it, not an
#            empty page area), a new web process shows the page, the picture gives way to it, the
#            accessibility tree is the page's, a click on the switch is saved through the bridge,
#            and Ctrl+Q ends the program with status 0 and nothing on the terminal;
#   capture  a key capture in progress keeps the page well past that minute; once it is left (Escape),
#            the next minimise lets the page go, and the page comes back after it.
# Screenshots are kept in SCREENSHOT_DIR for people to look at.
#
#   page_release_test.sh PATH/TO/nodvane SCREENSHOT_DIR release|capture
set -uo pipefail
program=$1
shots=$2
case_name=$3
here=$(dirname "$0")
let_go_seconds=180 # the program's minute, the page's answer and its picture, on a loaded machine
kept_seconds=90    # the wait past which a page that says it is busy must still be there
page_seconds=60    # a new web process started and its page live, on a loaded machine
picture_name="Page loading"

# shellcheck source=scripts/lib/e2e.sh
source "$here/../../scripts/lib/e2e.sh"
# shellcheck source=tests/e2e/web_process.sh
source "$here/web_process.sh"
e2e_begin
# Either of these keeps GTK and WebKit from publishing their tree.
unset NO_AT_BRIDGE GTK_A11Y
settings=$HOME/.config/com.nodvane.app/config.json
e2e_show_on_failure "$settings" "the settings file"
e2e_start_xvfb
window_manager=none
if command -v openbox >/dev/null; then
  e2e_start openbox openbox --sm-disable
  window_manager=openbox
fi
e2e_start_session_bus
mkdir -p "${settings%/*}" "$shots"
rm -f "$shots"/*.png

# Switched off, so that nothing on the page moves and its screenshots settle and compare; light,
# every day on with an all-day window at 09:00, as the accessibility tree's checks expect them.
day='{ "enabled": true, "start_hour": 9, "start_min": 0, "end_hour": 9, "end_min": 0 }'
cat >"$settings" <<EOF
{
  "enabled": false,
  "key": { "key": "F15", "modifiers": [] },
  "days": [ $day, $day, $day, $day, $day, $day, $day ],
  "interval_secs": 240,
  "open_on_startup": false,
  "theme": "light"
}
EOF

e2e_start_program "$program"
e2e_focus_window
# The page sits below the menu bar and is 880 high; page positions are in page pixels.
menu_bar=$(($(xwininfo -id "$window" | awk '/Height:/ {print $2}') - 880))
master_switch=(198 130)
change_button=(308 238)

click() { # click X Y, in page pixels
  xdotool mousemove --window "$window" "$1" $(($2 + menu_bar)) click 1
}
pixels_differing() { compare -metric AE "$shots/$1.png" "$shots/$2.png" null: 2>&1 | cut -d' ' -f1; }

# WebKit's helper processes among the program's descendants, one pid a line.
helper_processes() {
  local pid
  # The kernel keeps 15 characters of a process's name.
  for pid in $(pgrep -x WebKitWebProces) $(pgrep -x WebKitNetworkPr); do
    [[ $(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null) == Z ]] && continue
    descends_from "$pid" "$program_pid" && echo "$pid"
  done
}
no_helpers() { [[ -z $(helper_processes) ]]; }

minimise() {
  if [[ $window_manager == openbox ]]; then
    timeout 30 xdotool windowminimize --sync "$window" || fail "could not minimise the window"
  else
    timeout 30 xdotool windowunmap --sync "$window" || fail "could not unmap the window"
  fi
}

# The window drawn: its menu bar, which is the window's own whatever happens to the page, as it
# was in the screenshot BEFORE. Until then the screen may show anything in its place: the X
# server's black, or openbox's restore animation.
drawn_as() { # drawn_as FILE BEFORE
  import -window "$window" "$1" 2>/dev/null || return 1
  local strip
  strip=$(identify -format "%wx${menu_bar}+0+0" "$shots/$2.png")
  [[ $(identify -format '%wx%h' "$1") == $(identify -format '%wx%h' "$shots/$2.png") ]] || return 1
  convert "$1" -crop "$strip" "$work/menu-now.png" && convert "$shots/$2.png" -crop "$strip" "$work/menu-before.png" &&
    (($(compare -metric AE "$work/menu-now.png" "$work/menu-before.png" null: 2>&1 | cut -d' ' -f1) < 50))
}

# Brings the window back and keeps the first picture of it drawn as $shots/NAME.png: sampled as
# fast as screenshots go, so that an empty page area, which would stand for a second or more
# until a new page has painted, is seen. (How soon the window is drawn is the benchmark's.)
restore() { # restore NAME BEFORE
  if [[ $window_manager == openbox ]]; then
    timeout 30 xdotool windowactivate --sync "$window" || fail "could not restore the window"
  else
    timeout 30 xdotool windowmap --sync "$window" || fail "could not map the window"
  fi
  e2e_poll 30 drawn_as "$shots/$1.png" "$2" ||
    fail "the window's menu bar was not drawn as before within 30 s of the restore (see $shots/$1.png, $shots/$2.png)"
  e2e_focus_window
}

page_switch() { # page_switch WHAT: waits for a live page and sets switch_state to on or off
  switch_state=$(/usr/bin/python3 "$here/page_tree.py" switch Nodvane "$page_seconds") ||
    fail "$1: no live page in the window within $page_seconds s"
}

wait_for_enabled() { # wait_for_enabled true|false WHAT
  e2e_poll 30 grep -Eq "^  \"enabled\": $1,\$" "$settings" ||
    fail "$2: the settings file never came to hold \"enabled\": $1"
}

let_go() { # let_go WHAT: minimised, the page is let go
  minimise
  e2e_poll "$let_go_seconds" no_helpers ||
    fail "$1: WebKit's processes still run $let_go_seconds s after the minimise: $(helper_processes | tr '\n' ' ')"
}

# After the restore: the picture at once, then the page, live, in a new web process; both look as
# the window did in the screenshot BEFORE, taken just before the minimise.
page_back() { # page_back OLD_WEB_PID SHOT_NAME WHAT BEFORE
  local before=$4
  restore "$2" "$before"
  (($(pixels_differing "$before" "$2") < 2000)) ||
    fail "$3: the window's first picture after the restore does not show the page as before (see $shots/$2.png, $shots/$before.png)"
  wait_for_new_web_process "$program_pid" "$1" "$page_seconds"
  page_switch "$3"
  [[ $switch_state == off ]] || fail "$3: the new page shows the switch $switch_state"
  /usr/bin/python3 "$here/page_tree.py" no-image Nodvane "$picture_name" "$page_seconds" ||
    fail "$3: the picture of the page never gave way to the new page"
  shot "$2-settled"
  (($(pixels_differing "$before" "$2-settled") < 2000)) ||
    fail "$3: the new page does not look as before (see $shots/$2-settled.png, $shots/$before.png)"
}

web_process "$program_pid"
page_switch "the first page"
[[ $switch_state == off ]] || fail "the first page shows the switch $switch_state"
shot before

case $case_name in
release)
  first_web_pid=$web_pid
  let_go "the first minimise"
  kill -0 "$program_pid" 2>/dev/null || fail "the program ended with its page"
  page_back "$first_web_pid" restored "the first restore" before

  # The accessibility tree is the new page's, as a screen reader meets it.
  /usr/bin/python3 "$here/atspi_tree.py" "$settings" >"$work/tree.out" 2>"$work/tree.err" ||
    fail "the accessibility tree after the restore: $(cat "$work/tree.err")"
  # A click on the switch goes through the new page's bridge and is saved.
  click "${master_switch[@]}"
  wait_for_enabled true "a click on the switch of the new page"
  same_web_process "$program_pid" "$web_pid" "the checks after the restore"
  ;;

capture)
  first_web_pid=$web_pid
  click "${change_button[@]}"
  minimise
  sleep "$kept_seconds"
  [[ -n $(helper_processes) ]] ||
    fail "the page was let go during a key capture ($kept_seconds s minimised)"
  same_web_process "$program_pid" "$first_web_pid" "a key capture, minimised"
  restore kept before
  # Escape leaves the capture; the key stays as it was.
  xdotool key Escape
  shot before-second-minimise
  let_go "the minimise after the capture was left"
  page_back "$first_web_pid" restored "the restore after the capture" before-second-minimise
  grep -q '"key": "F15"' "$settings" || fail "the key changed in the capture that was left"
  ;;

*)
  fail "unknown case '$case_name'"
  ;;
esac

e2e_quit ctrl+q "the program"
echo "page release ($case_name): all checks passed (screenshots in $shots)"
