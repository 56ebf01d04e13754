#!/usr/bin/python3
"""mutter's idle time: how long ago the compositor last counted input from any device, the
figure GNOME's screen saver and "away" states follow (org.gnome.Mutter.IdleMonitor).

  idle_time.py         prints the idle time in milliseconds
  idle_time.py watch   prints "ready", then about ten times a second "BEFORE AFTER IDLE": the
                       CLOCK_MONOTONIC time in milliseconds just before and just after the
                       question, and the answer; until it is stopped

CLOCK_MONOTONIC in milliseconds is also the time mutter stamps on input events (wl_keyboard.key)
and XWayland on its X events, so a script can place each answer before or after a key press.
The times are printed modulo 2^32, as the events carry them.

Needs Debian's /usr/bin/python3 with python3-gi, and DBUS_SESSION_BUS_ADDRESS of mutter's bus.
"""

import signal
import sys
import time

from gi.repository import Gio, GLib

PERIOD = 0.1


def now_ms():
    return (time.clock_gettime_ns(time.CLOCK_MONOTONIC) // 1_000_000) % (1 << 32)


def idle_monitor():
    return Gio.DBusProxy.new_for_bus_sync(
        Gio.BusType.SESSION,
        Gio.DBusProxyFlags.DO_NOT_LOAD_PROPERTIES | Gio.DBusProxyFlags.DO_NOT_CONNECT_SIGNALS,
        None,
        "org.gnome.Mutter.IdleMonitor",
        "/org/gnome/Mutter/IdleMonitor/Core",
        "org.gnome.Mutter.IdleMonitor",
        None,
    )


def idle_ms(monitor):
    return monitor.call_sync("GetIdletime", None, Gio.DBusCallFlags.NONE, 10_000, None)[0]


def watch(monitor):
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    print("ready", flush=True)
    while True:
        before = now_ms()
        idle = idle_ms(monitor)
        print(before, now_ms(), idle, flush=True)
        time.sleep(PERIOD)


def main(argv):
    try:
        monitor = idle_monitor()
        if argv[1:] == ["watch"]:
            watch(monitor)
        elif len(argv) == 1:
            print(idle_ms(monitor))
        else:
            print("usage: idle_time.py [watch]", file=sys.stderr)
            sys.exit(2)
    except GLib.Error as error:
        print(f"idle_time: {error.message}", file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main(sys.argv)
