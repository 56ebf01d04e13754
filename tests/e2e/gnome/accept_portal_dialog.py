#!/usr/bin/python3
"""Answers GNOME's remote-desktop dialog the way a person would, through the accessibility tree.

  accept_portal_dialog.py share [SECONDS]   waits for the dialog, ticks "Allow remote interaction",
                                            presses Share once it can be pressed
  accept_portal_dialog.py cancel [SECONDS]  waits for the dialog and presses Cancel
  accept_portal_dialog.py absent SECONDS    watches SECONDS long that no such dialog shows

The first two wait at most SECONDS (default 90) for the dialog, and then until it has gone, so
the answer has reached the portal when they return. Exit status 0 when done; otherwise 1, with
what was on the screen on standard error.

The dialog is xdg-desktop-portal-gnome's, a GTK 4 window titled "Remote desktop" (the session's
services run in the C locale). Share stays insensitive until the box is ticked.
"""

import sys

sys.dont_write_bytecode = True  # no cache files in the source tree
import desktop_windows as desk  # noqa: E402
from gi.repository import Atspi

TITLE = "Remote desktop"
ACTION_SECONDS = 30  # from a press in the dialog to its effect, on a loaded machine


def fail(message, dialog=None):
    print(f"accept_portal_dialog: {message}", file=sys.stderr)
    if dialog is not None:
        print("\n".join(desk.describe(dialog)), file=sys.stderr)
    sys.exit(1)


def one_dialog(seconds):
    dialogs = desk.wait_until(lambda: desk.showing_windows(TITLE), seconds)
    if not dialogs:
        fail(f'no "{TITLE}" dialog showed within {seconds:g} s')
    if len(dialogs) > 1:
        fail(f'{len(dialogs)} "{TITLE}" dialogs show at once', dialogs[0])
    return dialogs[0]


def control(dialog, role, label):
    found = desk.wait_until(lambda: desk.descendant(dialog, role, label), ACTION_SECONDS)
    if found is None:
        fail(f'the dialog has no {role.value_nick} "{label}"', dialog)
    return found


def press(dialog, button):
    if not button.do_action(0):
        fail(f'"{button.get_name()}" refused its action', dialog)
    if not desk.wait_until(lambda: not desk.showing(dialog), ACTION_SECONDS):
        fail(f'the dialog still shows {ACTION_SECONDS} s after "{button.get_name()}"', dialog)


def share(seconds):
    dialog = one_dialog(seconds)
    box = control(dialog, Atspi.Role.CHECK_BOX, "Allow remote interaction")
    button = control(dialog, Atspi.Role.PUSH_BUTTON, "Share")
    if not desk.has_state(box, Atspi.StateType.CHECKED):
        box.do_action(0)  # its one action, "toggle"
    if not desk.wait_until(lambda: desk.has_state(box, Atspi.StateType.CHECKED), ACTION_SECONDS):
        fail("the box did not become ticked", dialog)
    if not desk.wait_until(lambda: desk.has_state(button, Atspi.StateType.SENSITIVE), ACTION_SECONDS):
        fail("Share did not become pressable after the box was ticked", dialog)
    press(dialog, button)


def cancel(seconds):
    dialog = one_dialog(seconds)
    press(dialog, control(dialog, Atspi.Role.PUSH_BUTTON, "Cancel"))


def absent(seconds):
    dialogs = desk.wait_until(lambda: desk.showing_windows(TITLE), seconds)
    if dialogs:
        fail(f'a "{TITLE}" dialog showed', dialogs[0])


def main(argv):
    modes = {"share": share, "cancel": cancel, "absent": absent}
    if len(argv) not in (2, 3) or argv[1] not in modes or (argv[1] == "absent" and len(argv) != 3):
        fail("usage: accept_portal_dialog.py share|cancel [SECONDS] | absent SECONDS")
    modes[argv[1]](float(argv[2]) if len(argv) == 3 else 90)


if __name__ == "__main__":
    main(sys.argv)
