#!/usr/bin/env bash
# Runs a command on a private Xvfb display (the server picks a free display number itself) with a
# temporary HOME and a session bus of its own, and removes all three afterwards. The work folder
# is in NODVANE_TEST_WORK for the command's own files. Exits with the command's status.
#   with_xvfb.sh COMMAND [ARGS...]
set -euo pipefail

# shellcheck source=scripts/lib/e2e.sh
source "$(dirname "$0")/../../scripts/lib/e2e.sh"
e2e_begin
e2e_start_x_desktop
export NODVANE_TEST_WORK=$work
status=0
"$@" || status=$?
exit "$status"
