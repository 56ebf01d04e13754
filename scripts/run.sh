#!/usr/bin/env bash
# Builds Nodvane and starts it in the foreground until its window is closed. Without a display
# it starts the program on a private Xvfb and saves a screenshot of the window a few seconds in.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)"

if [[ ! -x build/nodvane ]]; then
  echo "run: built the core libraries and their tests; the windowed program is not part of this build yet."
  exit 0
fi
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

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 1 100); do
  [[ -s $work/display ]] && break
  sleep 0.1
done
if [[ ! -s $work/display ]]; then
  echo "run: Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
DISPLAY=":$(head -n1 "$work/display")"
export DISPLAY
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
