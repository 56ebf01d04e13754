#!/usr/bin/env bash
# Runs a command on a private Xvfb display (the server picks a free display number itself) with a
# temporary HOME and a session bus of its own, and removes all three afterwards. Exits with the
# command's status.
#   with_xvfb.sh COMMAND [ARGS...]
set -euo pipefail

work=$(mktemp -d)
xvfb_pid=
session_bus_pid=
cleanup() {
  if [[ -n $session_bus_pid ]]; then
    kill "$session_bus_pid" 2>/dev/null || true
    wait "$session_bus_pid" 2>/dev/null || true
  fi
  if [[ -n $xvfb_pid ]]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=scripts/lib/xvfb.sh
source "$(dirname "$0")/../../scripts/lib/xvfb.sh"
# shellcheck source=scripts/lib/session_bus.sh
source "$(dirname "$0")/../../scripts/lib/session_bus.sh"
start_xvfb "$work" || exit 1
start_session_bus "$work" || exit 1
export HOME="$work/home"
mkdir -p "$HOME"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME WAYLAND_DISPLAY
export NODVANE_TEST_WORK="$work"
"$@"
