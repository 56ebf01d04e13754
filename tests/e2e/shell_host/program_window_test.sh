#!/usr/bin/env bash
# The shipped program on a private Xvfb: without a display it fails with its one failure text;
# with one it shows its window, titled Nodvane, centred, with the page's 460 x 880 below the menu
# bar and a 340 x 320 minimum, and Quit (Ctrl+Q) or Close Window (Ctrl+W) end it.
#   program_window_test.sh PATH/TO/nodvane
set -uo pipefail
program=$1
screen_width=1280
screen_height=1024
menu_bar_limit=64 # the menu bar sits above the page; it is never taller than this

# shellcheck source=scripts/lib/e2e.sh
source "$(dirname "$0")/../../../scripts/lib/e2e.sh"
e2e_begin
e2e_start_xvfb # 1280 x 1024, as screen_width and screen_height say
e2e_start_session_bus

# --- no display: the failure text on standard error, nothing on standard output, non-zero exit
dead_display=
for n in $(seq 500 599); do
  if [[ ! -e /tmp/.X11-unix/X$n && ! -e /tmp/.X$n-lock ]]; then
    dead_display=":$n"
    break
  fi
done
for case in unset "$dead_display"; do
  if [[ $case == unset ]]; then
    env -u DISPLAY "$program" >"$work/out" 2>"$work/err"
  else
    DISPLAY=$case "$program" >"$work/out" 2>"$work/err"
  fi
  status=$?
  err=$(cat "$work/err")
  [[ $status -ne 0 ]] || fail "display $case: exit status 0"
  [[ $err == "error while running nodvane: "?* ]] || fail "display $case: stderr was '$err'"
  [[ $(wc -l <"$work/err") -eq 1 ]] || fail "display $case: more than one line: '$err'"
  [[ ! -s $work/out ]] || fail "display $case: wrote to stdout"
done

# --- with a display
geometry() { # prints "x y width height" of a window
  xwininfo -id "$1" | awk '
    /Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4}
    /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}'
}

for ending in ctrl+q ctrl+w; do
  e2e_start_program "$program"
  sleep 3 # the web process starts and the page loads; the program must still be running then
  kill -0 "$program_pid" 2>/dev/null || fail "$ending: the program ended on its own"

  read -r x y width height < <(geometry "$window")
  [[ $width -eq 460 ]] || fail "window width $width, expected 460"
  menu_bar=$((height - 880))
  ((menu_bar > 0 && menu_bar <= menu_bar_limit)) ||
    fail "window height $height, expected 880 for the page plus a menu bar"
  (((x - (screen_width - width) / 2) ** 2 <= 1)) || fail "window x $x is not centred"
  (((y - (screen_height - height) / 2) ** 2 <= 1)) || fail "window y $y is not centred"
  hints=$(xprop -id "$window" WM_NORMAL_HINTS)
  grep -q "program specified minimum size: 340 by $((320 + menu_bar))\$" <<<"$hints" ||
    fail "minimum size hints: $hints"
  if grep -q "maximum size" <<<"$hints"; then
    fail "the window has a maximum size: $hints"
  fi
  [[ ! -e $HOME/.config/com.nodvane.app/config.json ]] || fail "starting wrote a settings file"

  e2e_quit "$ending" "$ending: the program"
done

echo "program window: all checks passed"
