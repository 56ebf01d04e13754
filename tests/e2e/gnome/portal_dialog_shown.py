#!/usr/bin/python3
"""Waits until GNOME's remote-desktop dialog shows, and leaves it unanswered: a person who has
not yet got round to it.

  portal_dialog_shown.py SECONDS   exit status 0 once a "Remote desktop" dialog is on the screen,
                                   1 if none shows within SECONDS

The dialog is xdg-desktop-portal-gnome's, found through the accessibility tree as
accept_portal_dialog.py finds it.
"""

import sys

sys.dont_write_bytecode = True  # no cache files in the source tree
import desktop_windows as desk  # noqa: E402

TITLE = "Remote desktop"


def main(argv):
    if len(argv) != 2:
        print("usage: portal_dialog_shown.py SECONDS", file=sys.stderr)
        sys.exit(2)
    seconds = float(argv[1])
    if not desk.wait_until(lambda: desk.showing_windows(TITLE), seconds):
        print(f'portal_dialog_shown: no "{TITLE}" dialog showed within {seconds:g} s',
              file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main(sys.argv)
