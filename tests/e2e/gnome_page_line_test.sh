#!/usr/bin/env bash
# The page's "not counted" line from a core that really presses where it does not count: on a
# headless GNOME desktop, nodvane-dispatch posts XTEST keys into XWayland (the x11 route forced),
# mutter's idle time keeps growing, the core's checks say "not counted", and the real page in
# Chromium shows the x11 line within a minute.
#
#   gnome_page_line_test.sh PATH/TO/nodvane-dispatch
set -uo pipefail
dispatch=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)

# shellcheck source=scripts/lib/e2e.sh
source "$here/../../scripts/lib/e2e.sh"
# shellcheck source=scripts/lib/gnome_session.sh
source "$here/../../scripts/lib/gnome_session.sh"
e2e_begin
gnome_session_start

cd "$here/../ui" || fail "no page tests beside the end-to-end tests"
NODVANE_LIVE_XWAYLAND=1 NODVANE_DISPATCH=$dispatch NODVANE_SCREENSHOT_DIR=$work/shots \
  node --test presence_line_live.test.js >"$work/page-test.out" 2>&1 ||
  { cat "$work/page-test.out"; fail "the page did not show the x11 line"; }
grep -q '^# pass 1$' "$work/page-test.out" ||
  { cat "$work/page-test.out"; fail "the live page test did not run"; }
echo "gnome page line: the page showed the x11 line from presses mutter did not count"
