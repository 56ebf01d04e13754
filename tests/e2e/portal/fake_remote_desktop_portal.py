#!/usr/bin/python3
"""A small stand-in for xdg-desktop-portal's RemoteDesktop interface on a private session bus.

It answers CreateSession, SelectDevices and Start the way the real portal does (each returns a
request handle at once and answers later with the Request's Response signal), and records every
call as a JSON line, so a test can check what the program asked for and which keys it sent. The
"dialog" is a fixed decision given on the command line. From version 2 it hands out restore
tokens and honours them, which the portal of Debian 12 (version 1) cannot show. Its tokens behave
like xdg-desktop-portal's: UUIDs; a token that is not a UUID is refused with an error reply to
SelectDevices; a UUID it never handed out (or has replaced) brings the dialog as if there were none.

  --version N       the interface version it reports (default 1)
  --decision D      "grant" or "refuse": the answer of the dialog (default grant)
  --granted-token T a token handed out by an earlier run, restored without a dialog
  --no-token        the person unticked "remember": a granted Start hands out no token
  --reject-tokens   any restore token fails: SelectDevices answers with an error reply
  --log FILE        where the calls are recorded (required)

SIGUSR1 closes every session, as GNOME's stop button does; the Closed signal tells the client.
It prints "ready" once it owns org.freedesktop.portal.Desktop.
"""

import argparse
import json
import signal
import sys
import uuid

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

PORTAL_NAME = "org.freedesktop.portal.Desktop"
PORTAL_PATH = "/org/freedesktop/portal/desktop"
REMOTE_DESKTOP = "org.freedesktop.portal.RemoteDesktop"
REQUEST = "org.freedesktop.portal.Request"
SESSION = "org.freedesktop.portal.Session"
KEYBOARD = 1


def is_uuid(text):
    try:
        return str(uuid.UUID(text)) == text.lower() and len(text) == 36
    except ValueError:
        return False


def sender_part(sender):
    return sender.lstrip(":").replace(".", "_")


def plain(value):
    """D-Bus values as JSON-friendly Python values."""
    if isinstance(value, dict):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, bool):
        return bool(value)
    if isinstance(value, int):
        return int(value)
    if isinstance(value, str):
        return str(value)
    return repr(value)


class Request(dbus.service.Object):
    def __init__(self, bus, path):
        super().__init__(bus, path)

    @dbus.service.signal(REQUEST, signature="ua{sv}")
    def Response(self, response, results):
        pass


class Session(dbus.service.Object):
    def __init__(self, bus, path, portal):
        super().__init__(bus, path)
        self.path = path
        self.portal = portal
        self.started = False
        self.restore_token = None

    @dbus.service.method(SESSION, in_signature="", out_signature="")
    def Close(self):
        self.portal.record("Close", self.path, {})
        self.portal.forget(self)

    @dbus.service.signal(SESSION, signature="a{sv}")
    def Closed(self, details):
        pass


class Portal(dbus.service.Object):
    def __init__(self, bus, options):
        super().__init__(bus, PORTAL_PATH)
        self.bus = bus
        self.options = options
        self.sessions = {}
        self.granted_tokens = set(options.granted_token or [])
        self.log = open(options.log, "a", buffering=1, encoding="utf-8")

    def record(self, method, session, options, **extra):
        entry = {"method": method, "session": str(session), "options": plain(options)}
        entry.update(extra)
        self.log.write(json.dumps(entry) + "\n")

    def forget(self, session):
        if self.sessions.pop(session.path, None) is not None:
            session.remove_from_connection()

    def answer_later(self, sender, options, response, results):
        path = f"{PORTAL_PATH}/request/{sender_part(sender)}/{options['handle_token']}"
        request = Request(self.bus, path)

        def respond():
            request.Response(dbus.UInt32(response), dbus.Dictionary(results, signature="sv"))
            request.remove_from_connection()
            return False

        # After the method's reply, as the real portal does once the dialog is answered.
        GLib.timeout_add(20, respond)
        return dbus.ObjectPath(path)

    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface == REMOTE_DESKTOP and name == "version":
            return dbus.UInt32(self.options.version)
        if interface == REMOTE_DESKTOP and name == "AvailableDeviceTypes":
            return dbus.UInt32(7)
        raise dbus.exceptions.DBusException(
            "no such property", name="org.freedesktop.DBus.Error.InvalidArgs")

    @dbus.service.method(REMOTE_DESKTOP, in_signature="a{sv}", out_signature="o",
                         sender_keyword="sender")
    def CreateSession(self, options, sender=None):
        path = f"{PORTAL_PATH}/session/{sender_part(sender)}/{options['session_handle_token']}"
        self.sessions[path] = Session(self.bus, path, self)
        self.record("CreateSession", path, options)
        return self.answer_later(sender, options, 0, {"session_handle": dbus.String(path)})

    @dbus.service.method(REMOTE_DESKTOP, in_signature="oa{sv}", out_signature="o",
                         sender_keyword="sender")
    def SelectDevices(self, session_handle, options, sender=None):
        self.record("SelectDevices", session_handle, options)
        session = self.sessions.get(str(session_handle))
        if session is None:
            return self.answer_later(sender, options, 2, {})
        token = options.get("restore_token")
        if token is not None and (self.options.reject_tokens or not is_uuid(str(token))):
            raise dbus.exceptions.DBusException(
                "Restore token is not a valid UUID string",
                name="org.freedesktop.portal.Error.InvalidArgument")
        session.restore_token = token
        session.persist = int(options.get("persist_mode", 0))
        return self.answer_later(sender, options, 0, {})

    @dbus.service.method(REMOTE_DESKTOP, in_signature="osa{sv}", out_signature="o",
                         sender_keyword="sender")
    def Start(self, session_handle, parent_window, options, sender=None):
        session = self.sessions.get(str(session_handle))
        token = None if session is None else session.restore_token
        # A token this portal handed out restores the grant without a dialog; any other brings
        # the dialog, as if there were none.
        restored = token is not None and str(token) in self.granted_tokens
        dialog = session is not None and not restored
        self.record("Start", session_handle, options, dialog=dialog, parent=str(parent_window))
        if session is None:
            return self.answer_later(sender, options, 2, {})
        if dialog and self.options.decision != "grant":
            return self.answer_later(sender, options, 1, {})
        session.started = True
        results = {"devices": dbus.UInt32(KEYBOARD)}
        if token is not None:
            self.granted_tokens.discard(str(token))
        if self.options.version >= 2 and session.persist == 2 and not self.options.no_token:
            new_token = str(uuid.uuid4())
            self.granted_tokens.add(new_token)
            results["restore_token"] = dbus.String(new_token)
        return self.answer_later(sender, options, 0, results)

    def notify(self, method, session_handle, options, code, state):
        session = self.sessions.get(str(session_handle))
        if session is None or not session.started:
            raise dbus.exceptions.DBusException(
                "no started session", name="org.freedesktop.DBus.Error.AccessDenied")
        self.record(method, session_handle, options, code=int(code), down=int(state) == 1)

    @dbus.service.method(REMOTE_DESKTOP, in_signature="oa{sv}iu", out_signature="")
    def NotifyKeyboardKeycode(self, session_handle, options, keycode, state):
        self.notify("NotifyKeyboardKeycode", session_handle, options, keycode, state)

    @dbus.service.method(REMOTE_DESKTOP, in_signature="oa{sv}iu", out_signature="")
    def NotifyKeyboardKeysym(self, session_handle, options, keysym, state):
        self.notify("NotifyKeyboardKeysym", session_handle, options, keysym, state)

    def close_all(self):
        for session in list(self.sessions.values()):
            self.record("Closed", session.path, {})
            session.Closed(dbus.Dictionary({}, signature="sv"))
            self.forget(session)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--version", type=int, default=1)
    parser.add_argument("--decision", choices=["grant", "refuse"], default="grant")
    parser.add_argument("--granted-token", action="append")
    parser.add_argument("--no-token", action="store_true")
    parser.add_argument("--reject-tokens", action="store_true")
    parser.add_argument("--log", required=True)
    options = parser.parse_args()

    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    portal = Portal(bus, options)
    name = dbus.service.BusName(PORTAL_NAME, bus, do_not_queue=True)
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, lambda: portal.close_all() or True)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, lambda: loop.quit() or False)
    print("ready", flush=True)
    loop.run()
    del name


if __name__ == "__main__":
    sys.exit(main())
