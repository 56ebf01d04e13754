#!/usr/bin/python3
"""A small stand-in for GNOME's display manager (org.gnome.DisplayManager) on a private system bus.

gnome-shell builds its lock screen only when a display manager of version 3.5.91 or later answers
on the system bus; without one it has no org.gnome.ScreenSaver and cannot lock. This offers
/org/gnome/DisplayManager/Manager with:

  Version (property)             "43.0"
  RegisterSession(a{sv})         answered at once
  OpenReauthenticationChannel(s) and OpenSession()  never answered

The unlock dialog asks for a reauthentication channel to check a password. An error answer makes
the shell ask again at once, in a tight loop, and the screen then never unlocks; a call left
unanswered is what the shell copes with: it waits, and a test unlocks through the shell's own
org.gnome.ScreenSaver.SetActive(false) without any password.

  --log FILE   every method call that reaches this stand-in, one JSON line each

It prints "ready" once it owns org.gnome.DisplayManager on the bus of DBUS_SYSTEM_BUS_ADDRESS.
"""

import argparse
import signal
import sys

sys.dont_write_bytecode = True  # no cache files in the source tree
import call_log  # noqa: E402
import dbus  # noqa: E402
import dbus.mainloop.glib  # noqa: E402
import dbus.service  # noqa: E402
from gi.repository import GLib  # noqa: E402

NAME = "org.gnome.DisplayManager"
PATH = "/org/gnome/DisplayManager/Manager"
MANAGER = "org.gnome.DisplayManager.Manager"
PROPERTIES = "org.freedesktop.DBus.Properties"
VERSION = "43.0"


class Manager(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, PATH)
        self.unanswered = []  # kept, so that the callers wait rather than see the call dropped

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface == MANAGER and name == "Version":
            return dbus.String(VERSION)
        raise dbus.exceptions.DBusException(
            f"no property {interface}.{name}", name="org.freedesktop.DBus.Error.UnknownProperty")

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        props = {"Version": dbus.String(VERSION)} if interface == MANAGER else {}
        return dbus.Dictionary(props, signature="sv")

    @dbus.service.method(MANAGER, in_signature="a{sv}", out_signature="")
    def RegisterSession(self, details):
        pass

    @dbus.service.method(MANAGER, in_signature="s", out_signature="s",
                         async_callbacks=("reply", "error"))
    def OpenReauthenticationChannel(self, username, reply, error):
        self.unanswered.append((reply, error))

    @dbus.service.method(MANAGER, in_signature="", out_signature="s",
                         async_callbacks=("reply", "error"))
    def OpenSession(self, reply, error):
        self.unanswered.append((reply, error))



def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log")
    options = parser.parse_args()

    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SystemBus()
    if options.log:
        bus.add_message_filter(call_log.recorder(options.log))
    manager = Manager(bus)
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, lambda: loop.quit() or False)
    print("ready", flush=True)
    loop.run()
    del name, manager


if __name__ == "__main__":
    sys.exit(main())
