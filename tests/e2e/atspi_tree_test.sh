#!/usr/bin/env bash
# What a screen reader meets in the shipped program: its window on a private Xvfb with its own
# session bus, from which the accessibility bus starts on demand, walked through AT-SPI (the
# library Orca reads the desktop with) by atspi_tree.py: the names, roles, states and value texts
# of the page's controls, the window's announcements, and where the popover puts the
# focus. The program then ends with Ctrl+Q, status 0 and nothing on the terminal.
#
#   atspi_tree_test.sh PATH/TO/nodvane
set -uo pipefail
program=$1

# shellcheck source=scripts/lib/e2e.sh
source "$(dirname "$0")/../../scripts/lib/e2e.sh"
e2e_begin
# Either of these keeps GTK and WebKit from publishing their tree.
unset NO_AT_BRIDGE GTK_A11Y
e2e_show_on_failure "$settings" "the settings file"
e2e_start_x_desktop

# Switched off, light, every day on with an all-day window (start equal to end) whatever the
# clock says, so that switching on always reads Active; presses a day apart, so that none lands
# in the page while it is walked.
e2e_write_settings hours=9-9 interval=86400

e2e_start_program "$program"
e2e_focus_window
# Debian's python3 by its full path: the bindings are its own, and another Python may come first.
/usr/bin/python3 "$(dirname "$0")/atspi_tree.py" "$settings" >"$work/tree.out" 2>"$work/tree.err" ||
  fail "the accessibility tree: $(cat "$work/tree.err")"
e2e_quit ctrl+q "the program"
echo "accessibility tree: all checks passed ($(cat "$work/tree.out"))"
