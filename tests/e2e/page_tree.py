#!/usr/bin/python3
"""What the program's window offers a screen reader, read through its accessibility tree
(AT-SPI), for the end-to-end scripts that end the page's web process under it.

  page_tree.py switch TITLE SECONDS
      waits until the page in window TITLE is live and offers its master switch, then prints
      "on" or "off" as the switch is checked; exit status 1 if not within SECONDS. The page of a
      web process that has ended offers nothing: its objects are gone with it.
  page_tree.py label TITLE TEXT SECONDS
      waits until window TITLE shows a label reading exactly TEXT; exit status 1 if not.
  page_tree.py no-label TITLE TEXT SECONDS
      waits until window TITLE no longer shows such a label; exit status 1 if it still does.
  page_tree.py image|no-image TITLE NAME SECONDS
      the same for an image named NAME (the picture of the page the window shows while a new
      page loads in place of one it let go).

Needs Debian's /usr/bin/python3 with gir1.2-atspi-2.0 and python3-gi, and a session bus.
"""

import os
import sys

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "gnome"))
import desktop_windows as desk  # noqa: E402
from gi.repository import Atspi, GLib  # noqa: E402

# WebKit gives an ARIA switch one of these, depending on the AT-SPI version it was built with.
SWITCH_ROLES = {Atspi.Role.TOGGLE_BUTTON, getattr(Atspi.Role, "SWITCH", Atspi.Role.TOGGLE_BUTTON)}


def find(root, wanted):
    """The first showing object under ROOT for which WANTED is true, depth first; objects of an
    ended process and objects that go away while searched are passed over."""
    try:
        if wanted(root) and desk.showing(root):
            return root
        for index in range(root.get_child_count()):
            child = root.get_child_at_index(index)
            found = None if child is None else find(child, wanted)
            if found is not None:
                return found
    except GLib.Error:
        pass
    return None


def in_window(title, wanted):
    for window in desk.showing_windows(title):
        found = find(window, wanted)
        if found is not None:
            return found
    return None


def is_switch(accessible):
    return accessible.get_role() in SWITCH_ROLES


ROLES = {"label": Atspi.Role.LABEL, "image": Atspi.Role.IMAGE}


def reading(role, text):
    return lambda accessible: accessible.get_role() == role and accessible.get_name() == text


def usage():
    print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
    sys.exit(2)


def main(argv):
    if len(argv) < 2:
        usage()
    what, args = argv[1], argv[2:]
    if what == "switch" and len(args) == 2:
        title, seconds = args[0], float(args[1])
        switch = desk.wait_until(lambda: in_window(title, is_switch), seconds)
        if switch is None:
            print(f"page_tree: no live page with a switch in '{title}' within {seconds:g} s",
                  file=sys.stderr)
            sys.exit(1)
        print("on" if desk.has_state(switch, Atspi.StateType.CHECKED) else "off")
    elif what.removeprefix("no-") in ROLES and len(args) == 3:
        title, text, seconds = args[0], args[1], float(args[2])
        kind = what.removeprefix("no-")
        wanted = reading(ROLES[kind], text)
        if what == kind:
            ok = desk.wait_until(lambda: in_window(title, wanted) is not None, seconds)
        else:
            ok = desk.wait_until(lambda: in_window(title, wanted) is None, seconds)
        if not ok:
            state = "does not show" if what == kind else "still shows"
            print(f"page_tree: '{title}' {state} a {kind} '{text}' after {seconds:g} s",
                  file=sys.stderr)
            for window in desk.showing_windows(title):
                print("\n".join(desk.describe(window)), file=sys.stderr)
            sys.exit(1)
    else:
        usage()


if __name__ == "__main__":
    main(sys.argv)
