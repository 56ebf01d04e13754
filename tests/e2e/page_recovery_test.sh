#!/usr/bin/env bash
# The window outlives its page. The shipped program on a private Xvfb has its page's web process
# ended under it, as a person would meet it, and must come back by itself. One case a run:
#   crash  kill -9 of the web process: a new one shows the page with the saved state (the switch
#          on), a click on the switch is saved, and Ctrl+Q ends the program with status 0;
#   cap    three kills within a minute: no new web process, the window shows the failure text in
#          a label a screen reader reads, the menus answer the keyboard, View › Reload brings the
#          page back and starts the count afresh (one more kill is recovered from again);
#   hang   SIGSTOP of the web process, then a click: once WebKit has marked the page unresponsive
#          the window's own keys open its menus, and the page is ended and reloaded (about 30 s
#          later) without SIGCONT; the click never reached the settings.
# Whether the page is live, and what its switch says, is read through the accessibility tree: the
# objects of an ended page go with its process. Screenshots are kept in SCREENSHOT_DIR for people
# to look at.
#
#   page_recovery_test.sh PATH/TO/nodvane SCREENSHOT_DIR crash|cap|hang
set -uo pipefail
program=$1
shots=$2
case_name=$3
here=$(dirname "$0")
failure_text="error while running nodvane: the page stopped 3 times within a minute"
page_seconds=60 # a new web process started and its page live, on a loaded machine
hang_seconds=150 # WebKit's own unresponsiveness check, the program's 30 s, and a new page

# shellcheck source=scripts/lib/e2e.sh
source "$here/../../scripts/lib/e2e.sh"
# shellcheck source=tests/e2e/web_process.sh
source "$here/web_process.sh"
e2e_begin
e2e_show_on_failure "$settings" "the settings file"
e2e_start_x_desktop
e2e_clear_shots

# Switched off and every day off: once switched on the badge reads "Waiting" and nothing on the
# page moves, so that its screenshots settle.
e2e_write_settings days=0000000 hours=9-17 interval=240
initial_settings=$(cat "$settings")

e2e_start_program "$program"
e2e_focus_window
# The page sits below the menu bar and is 880 high; page positions are in page pixels.
menu_bar=$(($(xwininfo -id "$window" | awk '/Height:/ {print $2}') - 880))
master_switch=(198 130)

click() { # click X Y, in page pixels
  xdotool mousemove --window "$window" "$1" $(($2 + menu_bar)) click 1
}
pixels_differing() { compare -metric AE "$shots/$1.png" "$shots/$2.png" null: 2>&1 | cut -d' ' -f1; }
program_windows() { xdotool search --onlyvisible --pid "$program_pid" 2>/dev/null | wc -l; }
windows_shown() { (($(program_windows) == $1)); } # the main window, and one more for an open menu

page_switch() { # page_switch WHAT: waits for a live page and sets switch_state to on or off
  switch_state=$(/usr/bin/python3 "$here/page_tree.py" switch Nodvane "$page_seconds") ||
    fail "$1: no live page in the window within $page_seconds s"
}

wait_for_enabled() { # wait_for_enabled true|false WHAT
  for _ in $(seq 150); do
    grep -Eq "^  \"enabled\": $1,\$" "$settings" 2>/dev/null && return 0
    sleep 0.2
  done
  fail "$2: the settings file never came to hold \"enabled\": $1"
}

toggle_switch() { # toggle_switch NOW_EXPECTED WHAT: a click, saved, and shown by the page
  click "${master_switch[@]}"
  wait_for_enabled "$1" "$2"
  local shown=off
  [[ $1 == true ]] && shown=on
  for _ in $(seq 50); do
    page_switch "$2"
    [[ $switch_state == "$shown" ]] && return 0
    sleep 0.2
  done
  fail "$2: the page's switch says $switch_state after \"enabled\": $1 was saved"
}

wait_for_menu() { # wait_for_menu WHAT: a menu of the window is open
  e2e_poll 10 windows_shown 2 || fail "$1 opened no menu"
}

close_menu() {
  xdotool key Escape Escape
  e2e_poll 10 windows_shown 1 || fail "Escape left a menu open"
}

# The page from before the kill, in a new web process, live and painted.
page_back() { # page_back OLD_WEB_PID SHOT_NAME EXPECTED_SWITCH WHAT
  wait_for_new_web_process "$program_pid" "$1" "$page_seconds"
  page_switch "$4"
  [[ $switch_state == "$3" ]] ||
    fail "$4: the reloaded page shows the switch $switch_state, the settings say $3"
  shot "$2"
  (($(pixels_differing before "$2") < 2000)) ||
    fail "$4: the reloaded page does not look as before (see $shots/$2.png, $shots/before.png)"
}

web_process "$program_pid"
page_switch "the first page"
[[ $switch_state == off ]] || fail "the first page shows the switch $switch_state"

case $case_name in
crash)
  toggle_switch true "a click on the switch"
  shot before
  kill -KILL "$web_pid"
  page_back "$web_pid" recovered on "after kill -9 of the web process"
  toggle_switch false "a click on the switch of the reloaded page"
  shot switched-off
  (($(pixels_differing before switched-off) > 500)) ||
    fail "the reloaded page did not redraw the switch (see $shots/switched-off.png)"
  same_web_process "$program_pid" "$web_pid" "the clicks after the recovery"
  ;;

cap)
  shot before
  # Three kills of a live page. On a machine so slow that they span most of a minute the count
  # could rightly start over; they are then tried again after View › Reload, which resets it.
  for attempt in 1 2 3; do
    first_kill=$SECONDS
    for kill in 1 2 3; do
      kill -KILL "$web_pid"
      ((kill == 3)) && break
      wait_for_new_web_process "$program_pid" "$web_pid" "$page_seconds"
      page_switch "after kill $kill"
    done
    ((SECONDS - first_kill < 45)) && break
    echo "three kills took $((SECONDS - first_kill)) s; trying again" >&2
    ((attempt < 3)) || fail "the machine never managed three kills within 45 s"
    xdotool key ctrl+r
    wait_for_new_web_process "$program_pid" "" "$page_seconds"
    page_switch "after View › Reload"
  done
  /usr/bin/python3 "$here/page_tree.py" label Nodvane "$failure_text" "$page_seconds" ||
    fail "the third kill within a minute did not bring the failure text"
  shot failure-text
  [[ -z $(web_processes "$program_pid") ]] ||
    fail "a new web process started after the third kill: $(web_processes "$program_pid")"
  kill -0 "$program_pid" 2>/dev/null || fail "the program ended after the third kill"

  # The menus answer the keyboard: Alt+V opens View, R chooses Reload.
  xdotool key alt+v
  wait_for_menu "Alt+V over the failure text"
  import -window root "$shots/view-menu.png"
  xdotool key r
  page_back "" reloaded off "View › Reload"
  /usr/bin/python3 "$here/page_tree.py" no-label Nodvane "$failure_text" "$page_seconds" ||
    fail "the failure text stayed after View › Reload"

  # The count started afresh: one more kill is recovered from.
  kill -KILL "$web_pid"
  page_back "$web_pid" recovered-after-reload off "a kill after View › Reload"
  ;;

hang)
  shot before
  stopped_pid=$web_pid
  kill -STOP "$stopped_pid"
  click "${master_switch[@]}"
  # WebKit notices a hung page only when it is sent input, a few seconds after it. Until then
  # keys go to the page and are lost with it; from then on the window's own keys act.
  menu_opened=0
  for _ in $(seq 30); do
    xdotool key alt+f
    if e2e_poll 2 windows_shown 2; then
      menu_opened=1
      break
    fi
  done
  ((menu_opened)) || fail "Alt+F opened no menu while the page was stopped"
  same_web_process "$program_pid" "$stopped_pid" "the wait for the window's keys (the menu opened \
only once a new page had taken the keys)"
  import -window root "$shots/file-menu-while-hung.png"
  close_menu
  e2e_poll "$hang_seconds" has_new_web_process "$program_pid" "$stopped_pid" ||
    fail "the stopped page was not replaced within $hang_seconds s"
  [[ $(awk '{print $3}' "/proc/$stopped_pid/stat" 2>/dev/null) != T ]] ||
    fail "the stopped web process $stopped_pid was left standing"
  page_back "" recovered off "after the page stopped answering"
  [[ $(cat "$settings") == "$initial_settings" ]] ||
    fail "the click on the stopped page changed the settings"
  toggle_switch true "a click on the switch of the reloaded page"
  ;;

*)
  fail "unknown case '$case_name'"
  ;;
esac

e2e_quit ctrl+q "the program"
echo "page recovery ($case_name): all checks passed (screenshots in $shots)"
