#!/usr/bin/python3
"""A small stand-in for systemd-logind (org.freedesktop.login1) on a private system bus.

There is no logind on a test machine, yet a desktop shell follows it: it locks at the session's
Lock signal, reports its lock through SetLockedHint, and a program reads LockedHint, Active and
PrepareForSleep to know whether the person is at the screen. This offers one seat, one user and
one session, with what a shell and such a program read:

  /org/freedesktop/login1                    org.freedesktop.login1.Manager: GetSession,
                                             GetSessionByPID, GetUser, GetUserByPID, ListSessions,
                                             ListUsers, LockSession, UnlockSession, LockSessions,
                                             UnlockSessions, Inhibit (a pipe's end, kept open by
                                             the caller), Can* ("na"); the PrepareForSleep signal
  /org/freedesktop/login1/session/ID         org.freedesktop.login1.Session: Lock, Unlock,
                                             SetLockedHint, SetIdleHint, Activate, Terminate;
    (also .../session/auto and                the Lock and Unlock signals; properties Id, Name,
     .../session/self)                        User, Seat, Type, Class, State, Active, LockedHint,
                                             IdleHint, Remote, Display, Service, Desktop, Leader...
  /org/freedesktop/login1/user/UID (and      org.freedesktop.login1.User: Name, UID, GID, State,
    .../user/self)                           Display, Sessions
  /org/freedesktop/login1/seat/seat0 (and    org.freedesktop.login1.Seat: Id, ActiveSession,
    .../seat/self)                           Sessions, CanGraphical

Every property change is announced with PropertiesChanged, as logind does. A test changes the
state through a test-only interface on /org/freedesktop/login1, callable with gdbus:

  org.nodvane.test.Logind.SetActive(b)        the session becomes active or not (a switch of user)
  org.nodvane.test.Logind.SetLockedHint(b)    LockedHint changes, as if the shell had set it
  org.nodvane.test.Logind.EmitLock()          the Lock signal, as "loginctl lock-session" sends
  org.nodvane.test.Logind.EmitUnlock()        the Unlock signal
  org.nodvane.test.Logind.EmitPrepareForSleep(b)  the PrepareForSleep signal (and the
                                             PreparingForSleep property): true before a suspend,
                                             false at the resume

  --session ID   the session's id (default: $XDG_SESSION_ID, else "c1"); a desktop shell ignores
                 the Lock and Unlock signals of any session but its own XDG_SESSION_ID
  --log FILE     every method call that reaches this stand-in, one JSON line each (interface,
                 member, path, args), answered or not: what a client really asks of logind

It prints "ready" once it owns org.freedesktop.login1 on the bus of DBUS_SYSTEM_BUS_ADDRESS.
"""

import argparse
import os
import pwd
import signal
import sys

sys.dont_write_bytecode = True  # no cache files in the source tree
import call_log  # noqa: E402
import dbus  # noqa: E402
import dbus.lowlevel  # noqa: E402
import dbus.mainloop.glib  # noqa: E402
import dbus.service  # noqa: E402
from gi.repository import GLib  # noqa: E402

NAME = "org.freedesktop.login1"
ROOT = "/org/freedesktop/login1"
MANAGER = "org.freedesktop.login1.Manager"
SESSION = "org.freedesktop.login1.Session"
USER = "org.freedesktop.login1.User"
SEAT = "org.freedesktop.login1.Seat"
CONTROL = "org.nodvane.test.Logind"
PROPERTIES = "org.freedesktop.DBus.Properties"
SEAT_ID = "seat0"


def escape_path_part(text):
    """logind's bus_path_escape(): every byte but [A-Za-z0-9] (and a leading digit) as _XX."""
    out = []
    for i, ch in enumerate(text):
        if ch.isascii() and (ch.isalpha() or (ch.isdigit() and i > 0)):
            out.append(ch)
        else:
            out.extend(f"_{byte:02x}" for byte in ch.encode())
    return "".join(out) or "_"


def no_such(what):
    return dbus.exceptions.DBusException(what, name="org.freedesktop.login1.NoSuchSession")


class WithProperties(dbus.service.Object):
    """An object whose properties live in self.props[interface][name], with PropertiesChanged."""

    SUPPORTS_MULTIPLE_OBJECT_PATHS = True  # logind's aliases: .../session/self, .../user/self

    def __init__(self, bus, paths):
        super().__init__(bus, paths[0])
        for extra in paths[1:]:
            self.add_to_connection(bus, extra)
        self.props = {}

    def set_props(self, interface, **changed):
        really = {k: v for k, v in changed.items() if self.props[interface].get(k) != v}
        self.props[interface].update(really)
        if really:
            self.PropertiesChanged(interface, really, dbus.Array([], signature="s"))

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        try:
            return self.props[interface][name]
        except KeyError:
            raise dbus.exceptions.DBusException(
                f"no property {interface}.{name}",
                name="org.freedesktop.DBus.Error.UnknownProperty") from None

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return dbus.Dictionary(self.props.get(interface, {}), signature="sv")

    @dbus.service.method(PROPERTIES, in_signature="ssv", out_signature="")
    def Set(self, interface, name, value):
        raise dbus.exceptions.DBusException(
            f"{interface}.{name} is read-only", name="org.freedesktop.DBus.Error.PropertyReadOnly")

    @dbus.service.signal(PROPERTIES, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass


class Session(WithProperties):
    def __init__(self, bus, session_id, uid, user_name):
        self.path = f"{ROOT}/session/{escape_path_part(session_id)}"
        super().__init__(bus, [self.path, f"{ROOT}/session/auto", f"{ROOT}/session/self"])
        self.props[SESSION] = {
            "Id": dbus.String(session_id),
            "Name": dbus.String(user_name),
            "User": dbus.Struct((dbus.UInt32(uid), dbus.ObjectPath(f"{ROOT}/user/_{uid}")),
                                signature="uo"),
            "Seat": dbus.Struct((SEAT_ID, dbus.ObjectPath(f"{ROOT}/seat/{SEAT_ID}")),
                                signature="so"),
            "Type": dbus.String("wayland"),
            "Class": dbus.String("user"),
            "State": dbus.String("active"),
            "Active": dbus.Boolean(True),
            "LockedHint": dbus.Boolean(False),
            "IdleHint": dbus.Boolean(False),
            "IdleSinceHint": dbus.UInt64(0),
            "IdleSinceHintMonotonic": dbus.UInt64(0),
            "Remote": dbus.Boolean(False),
            "RemoteHost": dbus.String(""),
            "RemoteUser": dbus.String(""),
            "Display": dbus.String(""),
            "TTY": dbus.String(""),
            "VTNr": dbus.UInt32(0),
            "Service": dbus.String("gdm-password"),
            "Desktop": dbus.String("gnome"),
            "Scope": dbus.String(f"session-{session_id}.scope"),
            "Leader": dbus.UInt32(os.getpid()),
            "Audit": dbus.UInt32(0),
            "Timestamp": dbus.UInt64(0),
            "TimestampMonotonic": dbus.UInt64(0),
        }

    def set_active(self, active):
        self.set_props(SESSION, Active=dbus.Boolean(active),
                       State=dbus.String("active" if active else "online"))

    def set_locked_hint(self, locked):
        self.set_props(SESSION, LockedHint=dbus.Boolean(locked))

    @dbus.service.method(SESSION, in_signature="b", out_signature="")
    def SetLockedHint(self, locked):
        self.set_locked_hint(bool(locked))

    @dbus.service.method(SESSION, in_signature="b", out_signature="")
    def SetIdleHint(self, idle):
        self.set_props(SESSION, IdleHint=dbus.Boolean(idle))

    @dbus.service.method(SESSION, in_signature="", out_signature="")
    def Lock(self):
        self.Lock_()

    @dbus.service.method(SESSION, in_signature="", out_signature="")
    def Unlock(self):
        self.Unlock_()

    @dbus.service.method(SESSION, in_signature="", out_signature="")
    def Activate(self):
        self.set_active(True)

    @dbus.service.method(SESSION, in_signature="", out_signature="")
    def Terminate(self):
        pass

    # The signals share their names with the methods above, so they are declared under other
    # Python names and sent under the real ones.
    def Lock_(self):
        self._signal("Lock")

    def Unlock_(self):
        self._signal("Unlock")

    def _signal(self, member):
        message = dbus.lowlevel.SignalMessage(self.path, SESSION, member)
        self.connection.send_message(message)


class User(WithProperties):
    def __init__(self, bus, uid, gid, user_name, session):
        super().__init__(bus, [f"{ROOT}/user/_{uid}", f"{ROOT}/user/self"])
        session_ref = dbus.Struct((session.props[SESSION]["Id"], dbus.ObjectPath(session.path)),
                                  signature="so")
        self.props[USER] = {
            "UID": dbus.UInt32(uid),
            "GID": dbus.UInt32(gid),
            "Name": dbus.String(user_name),
            "State": dbus.String("active"),
            "Linger": dbus.Boolean(False),
            "RuntimePath": dbus.String(os.environ.get("XDG_RUNTIME_DIR", f"/run/user/{uid}")),
            "Service": dbus.String(f"user@{uid}.service"),
            "Slice": dbus.String(f"user-{uid}.slice"),
            "Display": session_ref,
            "Sessions": dbus.Array([session_ref], signature="(so)"),
            "IdleHint": dbus.Boolean(False),
        }


class Seat(WithProperties):
    def __init__(self, bus, session):
        super().__init__(bus, [f"{ROOT}/seat/{SEAT_ID}", f"{ROOT}/seat/self", f"{ROOT}/seat/auto"])
        session_ref = dbus.Struct((session.props[SESSION]["Id"], dbus.ObjectPath(session.path)),
                                  signature="so")
        self.props[SEAT] = {
            "Id": dbus.String(SEAT_ID),
            "ActiveSession": session_ref,
            "Sessions": dbus.Array([session_ref], signature="(so)"),
            "CanGraphical": dbus.Boolean(True),
            "CanTTY": dbus.Boolean(False),
            "IdleHint": dbus.Boolean(False),
        }


class Manager(WithProperties):
    def __init__(self, bus, session, user):
        super().__init__(bus, [ROOT])
        self.session = session
        self.user = user
        self.inhibitors = []  # our ends of the pipes handed out: a closed peer ends an inhibitor
        self.props[MANAGER] = {
            "PreparingForSleep": dbus.Boolean(False),
            "PreparingForShutdown": dbus.Boolean(False),
            "IdleHint": dbus.Boolean(False),
            "BlockInhibited": dbus.String(""),
            "DelayInhibited": dbus.String(""),
            "Docked": dbus.Boolean(False),
            "LidClosed": dbus.Boolean(False),
            "OnExternalPower": dbus.Boolean(True),
            "NCurrentSessions": dbus.UInt64(1),
        }

    def session_or_fail(self, session_id):
        sid = self.session.props[SESSION]["Id"]
        if session_id in ("", "auto", "self", sid):
            return self.session
        raise no_such(f"No session '{session_id}' known")

    @dbus.service.method(MANAGER, in_signature="s", out_signature="o")
    def GetSession(self, session_id):
        return dbus.ObjectPath(self.session_or_fail(session_id).path)

    @dbus.service.method(MANAGER, in_signature="u", out_signature="o")
    def GetSessionByPID(self, pid):
        return dbus.ObjectPath(self.session.path)

    @dbus.service.method(MANAGER, in_signature="u", out_signature="o")
    def GetUser(self, uid):
        if uid != self.user.props[USER]["UID"]:
            raise dbus.exceptions.DBusException(
                f"No user {uid} known", name="org.freedesktop.login1.NoSuchUser")
        return dbus.ObjectPath(f"{ROOT}/user/_{uid}")

    @dbus.service.method(MANAGER, in_signature="u", out_signature="o")
    def GetUserByPID(self, pid):
        return dbus.ObjectPath(f"{ROOT}/user/_{self.user.props[USER]['UID']}")

    @dbus.service.method(MANAGER, in_signature="", out_signature="a(susso)")
    def ListSessions(self):
        props = self.session.props[SESSION]
        return dbus.Array([dbus.Struct((props["Id"], props["User"][0], props["Name"], SEAT_ID,
                                        dbus.ObjectPath(self.session.path)))],
                          signature="(susso)")

    @dbus.service.method(MANAGER, in_signature="", out_signature="a(uso)")
    def ListUsers(self):
        props = self.user.props[USER]
        return dbus.Array([dbus.Struct((props["UID"], props["Name"],
                                        dbus.ObjectPath(f"{ROOT}/user/_{props['UID']}")))],
                          signature="(uso)")

    @dbus.service.method(MANAGER, in_signature="s", out_signature="")
    def LockSession(self, session_id):
        self.session_or_fail(session_id).Lock_()

    @dbus.service.method(MANAGER, in_signature="s", out_signature="")
    def UnlockSession(self, session_id):
        self.session_or_fail(session_id).Unlock_()

    @dbus.service.method(MANAGER, in_signature="", out_signature="")
    def LockSessions(self):
        self.session.Lock_()

    @dbus.service.method(MANAGER, in_signature="", out_signature="")
    def UnlockSessions(self):
        self.session.Unlock_()

    @dbus.service.method(MANAGER, in_signature="ssss", out_signature="h")
    def Inhibit(self, what, who, why, mode):
        ours, theirs = os.pipe()
        self.inhibitors.append(ours)
        handle = dbus.types.UnixFd(theirs)  # dup()s it
        os.close(theirs)

        def released(fd, _condition):
            os.close(fd)
            self.inhibitors.remove(fd)
            return False

        GLib.unix_fd_add_full(GLib.PRIORITY_DEFAULT, ours, GLib.IOCondition.HUP, released)
        return handle

    def _can(self):
        return dbus.String("na")

    @dbus.service.method(MANAGER, in_signature="", out_signature="s")
    def CanSuspend(self):
        return self._can()

    @dbus.service.method(MANAGER, in_signature="", out_signature="s")
    def CanHibernate(self):
        return self._can()

    @dbus.service.method(MANAGER, in_signature="", out_signature="s")
    def CanHybridSleep(self):
        return self._can()

    @dbus.service.method(MANAGER, in_signature="", out_signature="s")
    def CanSuspendThenHibernate(self):
        return self._can()

    @dbus.service.method(MANAGER, in_signature="", out_signature="s")
    def CanPowerOff(self):
        return self._can()

    @dbus.service.method(MANAGER, in_signature="", out_signature="s")
    def CanReboot(self):
        return self._can()

    @dbus.service.method(MANAGER, in_signature="", out_signature="s")
    def CanRebootToBootLoaderMenu(self):
        return self._can()

    @dbus.service.signal(MANAGER, signature="b")
    def PrepareForSleep(self, start):
        pass

    # The test's controls.
    @dbus.service.method(CONTROL, in_signature="b", out_signature="")
    def SetActive(self, active):
        self.session.set_active(bool(active))

    @dbus.service.method(CONTROL, in_signature="b", out_signature="")
    def SetLockedHint(self, locked):
        self.session.set_locked_hint(bool(locked))

    @dbus.service.method(CONTROL, in_signature="", out_signature="")
    def EmitLock(self):
        self.session.Lock_()

    @dbus.service.method(CONTROL, in_signature="", out_signature="")
    def EmitUnlock(self):
        self.session.Unlock_()

    @dbus.service.method(CONTROL, in_signature="b", out_signature="")
    def EmitPrepareForSleep(self, start):
        self.set_props(MANAGER, PreparingForSleep=dbus.Boolean(start))
        self.PrepareForSleep(dbus.Boolean(start))



def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--session", default=os.environ.get("XDG_SESSION_ID") or "c1")
    parser.add_argument("--log")
    options = parser.parse_args()

    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SystemBus()
    if options.log:
        bus.add_message_filter(call_log.recorder(options.log))
    uid, gid = os.getuid(), os.getgid()
    try:
        user_name = pwd.getpwuid(uid).pw_name
    except KeyError:
        user_name = str(uid)
    session = Session(bus, options.session, uid, user_name)
    user = User(bus, uid, gid, user_name, session)
    seat = Seat(bus, session)
    manager = Manager(bus, session, user)
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, lambda: loop.quit() or False)
    print("ready", flush=True)
    loop.run()
    del name, manager, seat


if __name__ == "__main__":
    sys.exit(main())
