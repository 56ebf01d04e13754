#!/usr/bin/python3
"""Where a button of gnome-shell's top bar is on the screen, for a script that clicks it the way
a person does (the shell's panel buttons offer no accessible action to press them).

  top_bar_button.py NAME SECONDS   waits until gnome-shell shows a push button named NAME (for
                                   instance "Stop Screen Sharing", the remote-control indicator)
                                   and prints its centre as "X Y" in the shell's screen
                                   coordinates; exit status 1 if none shows within SECONDS

The shell's own accessibility tree is read over AT-SPI, as a screen reader reads it.
"""

import sys

sys.dont_write_bytecode = True  # no cache files in the source tree
import desktop_windows as desk  # noqa: E402
from gi.repository import Atspi, GLib  # noqa: E402

SHELL = "gnome-shell"


def shell_button(name):
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(index)
        try:
            if app is None or app.get_name() != SHELL:
                continue
        except GLib.Error:
            continue
        button = desk.descendant(app, Atspi.Role.PUSH_BUTTON, name)
        if button is not None and desk.showing(button):
            box = button.get_extents(Atspi.CoordType.SCREEN)
            if box.width > 0 and box.height > 0:
                return box
    return None


def main(argv):
    if len(argv) != 3:
        print("usage: top_bar_button.py NAME SECONDS", file=sys.stderr)
        sys.exit(2)
    name, seconds = argv[1], float(argv[2])
    box = desk.wait_until(lambda: shell_button(name), seconds)
    if box is None:
        print(f'top_bar_button: gnome-shell showed no button "{name}" within {seconds:g} s',
              file=sys.stderr)
        sys.exit(1)
    print(box.x + box.width // 2, box.y + box.height // 2)


if __name__ == "__main__":
    main(sys.argv)
