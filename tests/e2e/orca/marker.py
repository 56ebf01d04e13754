#!/usr/bin/python3
"""A window of the test's own that makes Orca say a known line on demand.

    marker.py < LINES

Each line read from standard input is set as the text of a label with the accessibility role
"notification", which is then shown afresh: Orca speaks such an object when it becomes shown,
whichever application it belongs to and whichever window has the keyboard. Everything the program
under test made Orca say before the test asked for a marker is therefore in Orca's speech before
the marker, which ends a stretch of speech without waiting for a while. "ready" is printed once the
label exists; the window never takes the keyboard.
"""

import sys

import gi

gi.require_version("Atk", "1.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Atk, GLib, Gtk  # noqa: E402


def main():
    window = Gtk.Window(type=Gtk.WindowType.POPUP)
    window.set_title("Marker")
    window.set_accept_focus(False)
    window.set_focus_on_map(False)
    # In a corner, away from the middle of the screen, where the pointer gives the program's
    # window the keyboard.
    window.move(1000, 990)
    window.set_default_size(200, 30)
    label = Gtk.Label(label="")
    label.get_accessible().set_role(Atk.Role.NOTIFICATION)
    label.set_no_show_all(True)
    window.add(label)
    window.show_all()

    def on_input(channel, condition):
        line = channel.readline()
        if not line:
            Gtk.main_quit()
            return GLib.SOURCE_REMOVE
        label.hide()
        label.set_text(line.strip())
        label.show()
        return GLib.SOURCE_CONTINUE

    channel = GLib.IOChannel.unix_new(sys.stdin.fileno())
    GLib.io_add_watch(channel, GLib.PRIORITY_DEFAULT, GLib.IOCondition.IN | GLib.IOCondition.HUP,
                      on_input)
    print("ready", flush=True)
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main())
