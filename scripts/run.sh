#!/usr/bin/env bash
# Builds Nodvane and starts it in the foreground until its window is closed. Without a display
# it starts the program on a private Xvfb and saves a screenshot of the window a few seconds in.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh run

# The build folder is the test command's too: configured as it stands (the tests, when their
# tools are missing here, are left out until the test command has installed them), and only the
# program is built.
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)" --target nodvane
if [[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]]; then
  exec build/nodvane
fi

# No display: a private X server, a screenshot, and the program in the foreground.
work=$(mktemp -d)
screenshot=$PWD/build/nodvane-screenshot.png
xvfb_pid=
program_pid=
screenshot_pid=
cleanup() { # runs from the EXIT trap
  local pid
  for pid in "$screenshot_pid" "$program_pid" "$xvfb_pid"; do
    if [[ -n $pid ]]; then
      kill "$pid" 2>/dev/null || true
    fi
  done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# shellcheck source=scripts/lib/xvfb.sh
source scripts/lib/xvfb.sh
start_xvfb "$work" || exit 1
echo "run: no display found; running Nodvane on its own Xvfb display $DISPLAY."
echo "run: a screenshot will be saved to $screenshot in a few seconds; stop with Ctrl+C."

build/nodvane &
program_pid=$!
(sleep 5 && kill -0 "$program_pid" 2>/dev/null &&
  window=$(xdotool search --onlyvisible --name '^Nodvane$' 2>/dev/null | head -n1 || true) &&
  import -window "${window:-root}" "$screenshot" &&
  echo "run: screenshot saved to $screenshot") &
screenshot_pid=$!
status=0
wait "$program_pid" || status=$?
program_pid=
exit "$status"
