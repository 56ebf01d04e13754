#!/usr/bin/env bash
# Xlib is used from two threads by the program and by nodvane-dispatch, which is safe only when
# XInitThreads ran before any other Xlib call. A preloaded probe logs the program's own call to
# XInitThreads and every XOpenDisplay in order; the first line must be the former. No X server is
# needed: opening a display that does not exist is still an Xlib call.
#
#   xlib_threads_test.sh PROBE_LIBRARY DISPATCH [PROGRAM]
set -euo pipefail
probe=$1
dispatch=$2
program=${3:-}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home
mkdir -p "$HOME"
unset XDG_CONFIG_HOME WAYLAND_DISPLAY
export DISPLAY=:nonexistent.0 GDK_BACKEND=x11

failed=0
# Runs a command under the probe and checks the log it leaves.
check() {
  local name=$1
  shift
  local log=$work/$name.log
  rm -f "$log"
  XLIB_PROBE_LOG=$log LD_PRELOAD=$probe "$@" >/dev/null 2>&1 || true
  if ! grep -qx XOpenDisplay "$log" 2>/dev/null; then
    echo "FAIL: $name opened no display under the probe" >&2
    failed=1
  elif [[ $(head -n1 "$log") != XInitThreads ]]; then
    echo "FAIL: $name used Xlib before calling XInitThreads; the probe saw:" >&2
    cat "$log" >&2
    failed=1
  fi
}

# The permission query opens a display on the main thread.
check nodvane-dispatch "$dispatch" --program=/bin/true <<<'{"cmd":"input_permission_granted"}'
if [[ -n $program ]]; then
  check nodvane "$program" </dev/null
fi
((failed == 0)) || exit 1
echo "xlib threads: XInitThreads comes first"
