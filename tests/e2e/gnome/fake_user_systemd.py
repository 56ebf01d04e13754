#!/usr/bin/python3
"""A small stand-in for the user's systemd manager (org.freedesktop.systemd1) on a session bus.

gnome-shell asks the user's systemd whether the input-method daemon runs as a unit of its own
(GetUnit "org.freedesktop.IBus.session.GNOME.service"), and spawns ibus-daemon itself when no
manager says so; that spawn hung nested test shells. The shell asks only when it runs in a systemd
user unit itself (it reads its own cgroup first), which a shell started by a test script does not.
This answers GetUnit (and LoadUnit) for the units given (by default that one) with an object path,
and NoSuchUnit for any other; the unit objects carry the few properties a client reads (Id,
LoadState, ActiveState, SubState). Nothing is started or stopped.

  --unit NAME   a unit that exists (repeatable; default org.freedesktop.IBus.session.GNOME.service)
  --log FILE    every method call that reaches this stand-in, one JSON line each

It prints "ready" once it owns org.freedesktop.systemd1 on the bus of DBUS_SESSION_BUS_ADDRESS.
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

NAME = "org.freedesktop.systemd1"
ROOT = "/org/freedesktop/systemd1"
MANAGER = "org.freedesktop.systemd1.Manager"
UNIT = "org.freedesktop.systemd1.Unit"
PROPERTIES = "org.freedesktop.DBus.Properties"
IBUS_UNIT = "org.freedesktop.IBus.session.GNOME.service"


def unit_path(name):
    """systemd's object path of a unit: every byte but [A-Za-z0-9] as _XX."""
    return ROOT + "/unit/" + "".join(
        ch if ch.isascii() and ch.isalnum() else f"_{ord(ch):02x}" for ch in name)


class Unit(dbus.service.Object):
    def __init__(self, bus, name):
        super().__init__(bus, unit_path(name))
        self.props = {
            "Id": dbus.String(name),
            "LoadState": dbus.String("loaded"),
            "ActiveState": dbus.String("inactive"),
            "SubState": dbus.String("dead"),
        }

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface == UNIT and name in self.props:
            return self.props[name]
        raise dbus.exceptions.DBusException(
            f"no property {interface}.{name}", name="org.freedesktop.DBus.Error.UnknownProperty")

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return dbus.Dictionary(self.props if interface == UNIT else {}, signature="sv")


class Manager(dbus.service.Object):
    def __init__(self, bus, names):
        super().__init__(bus, ROOT)
        self.units = {name: Unit(bus, name) for name in names}

    @dbus.service.method(MANAGER, in_signature="s", out_signature="o")
    def GetUnit(self, name):
        if name not in self.units:
            raise dbus.exceptions.DBusException(
                f"Unit {name} not loaded.", name="org.freedesktop.systemd1.NoSuchUnit")
        return dbus.ObjectPath(unit_path(name))

    @dbus.service.method(MANAGER, in_signature="s", out_signature="o")
    def LoadUnit(self, name):
        return self.GetUnit(name)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--unit", action="append")
    parser.add_argument("--log")
    options = parser.parse_args()

    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    if options.log:
        bus.add_message_filter(call_log.recorder(options.log))
    manager = Manager(bus, options.unit or [IBUS_UNIT])
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, lambda: loop.quit() or False)
    print("ready", flush=True)
    loop.run()
    del name, manager


if __name__ == "__main__":
    sys.exit(main())
