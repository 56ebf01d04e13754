#!/usr/bin/env bash
# The shipped program on a private Xvfb (run through with_xvfb.sh): without a display it fails
# with its one failure text; with one it shows its window, titled Nodvane, centred, with the
# page's 460 x 880 below the menu bar and a 340 x 320 minimum, and Quit (Ctrl+Q) or Close Window
# (Ctrl+W) end it.
#   program_window_test.sh PATH/TO/nodvane
set -uo pipefail
program=$1
screen_width=1280
screen_height=1024
menu_bar_limit=64 # the menu bar sits above the page; it is never taller than this
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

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
    env -u DISPLAY "$program" >"$NODVANE_TEST_WORK/out" 2>"$NODVANE_TEST_WORK/err"
  else
    DISPLAY=$case "$program" >"$NODVANE_TEST_WORK/out" 2>"$NODVANE_TEST_WORK/err"
  fi
  status=$?
  err=$(cat "$NODVANE_TEST_WORK/err")
  [[ $status -ne 0 ]] || fail "display $case: exit status 0"
  [[ $err == "error while running nodvane: "?* ]] || fail "display $case: stderr was '$err'"
  [[ $(wc -l <"$NODVANE_TEST_WORK/err") -eq 1 ]] || fail "display $case: more than one line: '$err'"
  [[ ! -s $NODVANE_TEST_WORK/out ]] || fail "display $case: wrote to stdout"
done

# --- with a display
wait_for_window() {
  local pid=$1
  for _ in $(seq 1 300); do
    window=$(xdotool search --onlyvisible --name '^Nodvane$' 2>/dev/null | head -n1)
    [[ -n $window ]] && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

wait_for_exit() {
  local pid=$1
  for _ in $(seq 1 200); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
    wait "$pid"
    return 124
  fi
  wait "$pid"
}

geometry() { # prints "x y width height" of a window
  xwininfo -id "$1" | awk '
    /Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4}
    /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}'
}

for ending in ctrl+q ctrl+w; do
  "$program" >"$NODVANE_TEST_WORK/out" 2>"$NODVANE_TEST_WORK/err" &
  pid=$!
  if ! wait_for_window "$pid"; then
    fail "$ending: no visible window titled Nodvane appeared"
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    continue
  fi
  sleep 3 # the web process starts and the page loads; the program must still be running then
  kill -0 "$pid" 2>/dev/null || fail "$ending: the program ended on its own"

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

  xdotool windowfocus --sync "$window" key --clearmodifiers "$ending"
  wait_for_exit "$pid"
  status=$?
  [[ $status -eq 0 ]] || fail "$ending: the program ended with status $status"
  [[ ! -s $NODVANE_TEST_WORK/err ]] || fail "$ending: wrote to stderr: $(cat "$NODVANE_TEST_WORK/err")"
  [[ ! -s $NODVANE_TEST_WORK/out ]] || fail "$ending: wrote to stdout: $(cat "$NODVANE_TEST_WORK/out")"
done

if ((failures)); then
  exit 1
fi
echo "program window: all checks passed"
