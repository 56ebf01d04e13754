"""The desktop's top-level windows as its accessibility tree (AT-SPI) shows them, for the GNOME
end-to-end scripts: what a person sees on the screen, found by role and name, and acted on
through the same actions a screen reader offers.

Needs Debian's /usr/bin/python3 with gir1.2-atspi-2.0 and python3-gi, and a session bus: the
accessibility bus is started on demand.
"""

import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

Atspi.init()


def fresh_states(accessible):
    """The states as they are now, asked of the application: the library's cached copy follows
    the application's change events, which a waiting script must not depend on."""
    accessible.clear_cache()
    return accessible.get_state_set()


def has_state(accessible, state):
    """Whether ACCESSIBLE is in STATE now; a control that has gone is in none."""
    try:
        return fresh_states(accessible).contains(state)
    except GLib.Error:
        return False


def showing(accessible):
    return has_state(accessible, Atspi.StateType.SHOWING)


def top_level_windows():
    """Every application's top-level windows, whatever their role (GTK 4 dialogs are frames)."""
    desktop = Atspi.get_desktop(0)
    for app_index in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(app_index)
        if app is None:
            continue
        try:
            count = app.get_child_count()
        except GLib.Error:  # the application ended while we looked
            continue
        for index in range(count):
            window = app.get_child_at_index(index)
            if window is not None:
                yield window


def showing_windows(title):
    """The top-level windows titled TITLE that are on the screen now."""
    found = []
    for window in top_level_windows():
        try:
            if window.get_name() == title and showing(window):
                found.append(window)
        except GLib.Error:
            continue
    return found


def named(accessible, label):
    """Whether the control's name ends with LABEL's words, mnemonic marks left out: GTK 4 names a
    button with a mnemonic "_Share Share"."""
    words = label.split()
    return accessible.get_name().replace("_", "").split()[-len(words):] == words


def descendant(root, role, label):
    """The first control under ROOT with ROLE and LABEL (see named), depth first; None also
    when ROOT goes away while it is searched."""
    try:
        if root.get_role() == role and named(root, label):
            return root
        for index in range(root.get_child_count()):
            child = root.get_child_at_index(index)
            found = None if child is None else descendant(child, role, label)
            if found is not None:
                return found
    except GLib.Error:
        pass
    return None


def wait_until(condition, seconds, step=0.1):
    """Calls CONDITION until it answers something true, for at most SECONDS; returns that
    answer, or None."""
    deadline = time.monotonic() + seconds
    while True:
        answer = condition()
        if answer:
            return answer
        if time.monotonic() >= deadline:
            return None
        time.sleep(step)


def describe(root, depth=0):
    """The tree under ROOT as indented lines of role, name and states, for failure messages."""
    try:
        states = fresh_states(root).get_states()
        names = [state.value_nick for state in states]
        lines = ["  " * depth + f"{root.get_role_name()} {root.get_name()!r} {names}"]
        for index in range(root.get_child_count()):
            child = root.get_child_at_index(index)
            if child is not None:
                lines += describe(child, depth + 1)
        return lines
    except GLib.Error:
        return ["  " * depth + "(gone)"]
