#!/usr/bin/python3
"""Waits until a top-level window titled TITLE is on the desktop's screen and active, as its
accessibility tree tells. On Wayland no client may look at another's windows, so this is how a
script learns that a program's window has been mapped by the compositor: a toolkit marks its
window active only when the compositor says so, which it does for a window it shows. A window
opened after that one then takes the keyboard from it, and keeps it.

  wait_for_window.py TITLE SECONDS   exit status 0 once it is, 1 if not within SECONDS
"""

import sys

sys.dont_write_bytecode = True  # no cache files in the source tree
import desktop_windows as desk  # noqa: E402
from gi.repository import Atspi


def active_window(title):
    return [w for w in desk.showing_windows(title) if desk.has_state(w, Atspi.StateType.ACTIVE)]


def main(argv):
    if len(argv) != 3:
        print("usage: wait_for_window.py TITLE SECONDS", file=sys.stderr)
        sys.exit(2)
    title, seconds = argv[1], float(argv[2])
    if not desk.wait_until(lambda: active_window(title), seconds):
        shown = desk.showing_windows(title)
        print(f'wait_for_window: no active window titled "{title}" within {seconds:g} s',
              file=sys.stderr)
        for window in shown:
            print("\n".join(desk.describe(window)[:1]), file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main(sys.argv)
