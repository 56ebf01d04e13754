#!/usr/bin/python3
"""Presses a key the way mutter counts as a person's input: through mutter's own remote-desktop
interface (org.gnome.Mutter.RemoteDesktop), which the desktop's RemoteDesktop portal also uses.
The session belongs to this process's bus connection, so one process holds it for the whole test.

  idle_mutter_key.py   starts a session and prints "ready"; then for each line of its standard
                       input presses and releases kernel key 185 (F15) and prints "pressed" once
                       mutter has taken both events

Needs Debian's /usr/bin/python3 with python3-gi, and DBUS_SESSION_BUS_ADDRESS of mutter's bus.
"""

import sys

from gi.repository import Gio, GLib

KEY_F15 = 185
TIMEOUT_MS = 30_000


def call(bus, path, interface, method, parameters=None):
    return bus.call_sync("org.gnome.Mutter.RemoteDesktop", path, interface, method, parameters,
                         None, Gio.DBusCallFlags.NONE, TIMEOUT_MS, None)


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    session = call(bus, "/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop",
                   "CreateSession")[0]
    interface = "org.gnome.Mutter.RemoteDesktop.Session"
    call(bus, session, interface, "Start")
    print("ready", flush=True)
    for _ in sys.stdin:
        for down in (True, False):
            call(bus, session, interface, "NotifyKeyboardKeycode",
                 GLib.Variant("(ub)", (KEY_F15, down)))
        print("pressed", flush=True)
    call(bus, session, interface, "Stop")


if __name__ == "__main__":
    try:
        main()
    except GLib.Error as error:
        print(f"idle_mutter_key: {error.message}", file=sys.stderr)
        sys.exit(1)
