#!/usr/bin/python3
"""What a screen reader meets in the running program: the page's accessibility tree as WebKitGTK
publishes it over AT-SPI (what Orca reads), checked against one table, and what the window
announces. Orca reads no live region of a WebKitGTK page, so the page hands its announcements to
the window, which shows an object with the role "notification" for each (Orca speaks such an
object as it becomes shown); the page's own status region then stays empty.

  atspi_tree.py SETTINGS_FILE

Expects the program's window "Nodvane" on $DISPLAY, holding the keyboard, started on settings
that are switched off, in the light theme, with every day on and an all-day window at 09:00
(shown as 08:59 to 09:00). Keys are pressed with xdotool into the control that has the focus,
which the script gives through AT-SPI. In order:
  1. the table, switched off;
  2. the switch turned on with the space bar: the window announces it, and the table's
     switched-on rows hold;
  3. the theme button pressed, a save that changes no state: once that save is on disk, the switch
     is turned off, and the first announcement after the theme button is "Off.";
  4. handles moved with the arrows (a quarter hour), Home, End and Page Up: each one's value text
     follows;
  5. the permission popover, a dialog described by its text, opened with Return takes the focus;
     Escape leaves it open; closed by "?" while the focus is inside it, the focus comes back to
     "?".
Exit status 0 when everything holds; otherwise 1, with what was wrong and the page's tree on
standard error. Needs Debian's /usr/bin/python3 with gir1.2-atspi-2.0 and python3-gi, and a
session bus: the accessibility bus starts on demand.
"""

import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "gnome"))
import desktop_windows as desk  # noqa: E402
from gi.repository import Atspi, GLib  # noqa: E402

TITLE = "Nodvane"
PAGE_SECONDS = 90  # from the window to the page's first render with its tree, on a loaded machine
EFFECT_SECONDS = 60  # from a key press to what it changes in the tree or the settings file

S = Atspi.StateType
R = Atspi.Role
# WebKit gives an ARIA switch one of these, depending on the AT-SPI version it was built with.
SWITCH = {R.TOGGLE_BUTTON, getattr(R, "SWITCH", R.TOGGLE_BUTTON)}
DAYS = ["Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"]

# What the tree must hold. Each row: the phase it holds in ("off", "on" or both), the roles, the
# name, the element id when a name alone does not single the object out, the states that must be
# set, the states that must not be, and object attributes that must have these values. WebKit
# reads a name from visible text as shown, so the "Key" title, upper-cased by the style sheet,
# is heard as "KEY". The theme button is named by its label alone, once.
TREE = [
    ("off", SWITCH, "Keep me present", None, {S.CHECKABLE}, {S.CHECKED, S.PRESSED}, {"xml-roles": "switch"}),
    ("on", SWITCH, "Keep me present", None, {S.CHECKABLE, S.CHECKED}, set(), {"xml-roles": "switch"}),
    ("off on", {R.PUSH_BUTTON}, "Permission info", None, {S.EXPANDABLE}, {S.EXPANDED}, {"id": "perm-help"}),
    ("off on", {R.HEADING}, "Nodvane", None, set(), set(), {"level": "1"}),
    *[("off on", {R.TOGGLE_BUTTON}, day, None, {S.PRESSED}, set(), {}) for day in DAYS],
    *[("off on", {R.SLIDER}, f"{day} start", None, set(), set(), {"valuetext": "08:59"}) for day in DAYS],
    *[("off on", {R.SLIDER}, f"{day} end", None, set(), set(), {"valuetext": "09:00"}) for day in DAYS],
    ("off on", {R.PANEL}, "KEY", None, set(), set(), {"xml-roles": "group"}),
    ("off", {R.PUSH_BUTTON}, "Light Switch theme", None, set(), set(), {}),
    ("off on", {R.STATUS_BAR}, "", "status-announce", set(), set(), {"live": "polite", "atomic": "true"}),
]

# Keys on handles: the handle, the key (xdotool's name), its value text and value afterwards.
# The arrows move a handle by the quarter hour it snaps to (the browser's own step, a minute,
# would be snapped straight back).
HANDLE_KEYS = [
    ("Wednesday end", "Right", "09:15", 555),
    ("Thursday start", "Left", "08:45", 525),
    ("Monday start", "Home", "00:00", 0),
    ("Monday end", "End", "23:59", 1439),
    ("Tuesday end", "Page_Up", "11:30", 690),
]

ANNOUNCED_ON = "Active. Keeping you present."
ANNOUNCED_OFF = "Off."

problems = []


def stop(message, root=None):
    print(f"atspi_tree: {message}", file=sys.stderr)
    for problem in problems:
        print(f"atspi_tree: {problem}", file=sys.stderr)
    if root is not None:
        print("\n".join(desk.describe(root)), file=sys.stderr)
    sys.exit(1)


def pump():
    """Delivers the events that have arrived to the listener."""
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


def wait_until(condition, seconds):
    """desk.wait_until, with the events delivered between two looks."""

    def pumped():
        pump()
        return condition()

    return desk.wait_until(pumped, seconds, step=0.05)


def attributes(accessible):
    try:
        accessible.clear_cache()
        return accessible.get_attributes() or {}
    except GLib.Error:
        return {}


def walk(root):
    try:
        yield root
        for index in range(root.get_child_count()):
            child = root.get_child_at_index(index)
            if child is not None:
                yield from walk(child)
    except GLib.Error:
        return


def find_all(root, roles, name, element_id=None):
    found = []
    for accessible in walk(root):
        try:
            if accessible.get_role() not in roles or accessible.get_name() != name:
                continue
        except GLib.Error:
            continue
        if element_id is None or attributes(accessible).get("id") == element_id:
            found.append(accessible)
    return found


def find(root, roles, name, element_id=None, seconds=EFFECT_SECONDS):
    """The one object under ROOT with one of ROLES, NAME and, if given, the element id."""
    found = wait_until(lambda: find_all(root, roles, name, element_id), seconds)
    if not found:
        stop(f'no {"/".join(sorted(r.value_nick for r in roles))} named "{name}" within {seconds} s', root)
    if len(found) > 1:
        stop(f'{len(found)} objects named "{name}"', root)
    return found[0]


def page_document():
    """The window's web document, once the page has rendered its settings (the day pills)."""

    def rendered():
        for window in desk.showing_windows(TITLE):
            for accessible in walk(window):
                try:
                    if accessible.get_role() == R.DOCUMENT_WEB and find_all(accessible, {R.TOGGLE_BUTTON}, "Sunday"):
                        return accessible
                except GLib.Error:
                    continue
        return None

    document = wait_until(rendered, PAGE_SECONDS)
    if document is None:
        windows = desk.showing_windows(TITLE)
        stop(f"no rendered page in a window titled {TITLE} within {PAGE_SECONDS} s", windows[0] if windows else None)
    return document


def row_holds(accessible, must, must_not, attrs):
    states = desk.fresh_states(accessible)
    have = attributes(accessible)
    return (
        all(states.contains(s) for s in must)
        and not any(states.contains(s) for s in must_not)
        and all(have.get(k) == v for k, v in attrs.items())
    )


def describe_row(accessible):
    states = sorted(s.value_nick for s in desk.fresh_states(accessible).get_states())
    return f"states {states}, attributes {attributes(accessible)}"


def check_tree(document, phase):
    """Every row of TREE for PHASE; a row may take a while to come true after a key press."""
    for phases, roles, name, element_id, must, must_not, attrs in TREE:
        if phase not in phases.split():
            continue
        accessible = find(document, roles, name, element_id)
        if not wait_until(lambda: row_holds(accessible, must, must_not, attrs), EFFECT_SECONDS):
            problems.append(
                f'{phase}: "{name}" should have states {sorted(s.value_nick for s in must)}, not '
                f"{sorted(s.value_nick for s in must_not)}, attributes {attrs}; it has {describe_row(accessible)}"
            )


def press(key):
    subprocess.run(["xdotool", "key", "--clearmodifiers", key], check=True)


def focus(accessible):
    """Gives ACCESSIBLE the keyboard focus, as a screen reader's user moving to it would."""
    if not accessible.grab_focus():
        stop(f'"{accessible.get_name()}" refused the focus')
    if not wait_until(lambda: desk.has_state(accessible, S.FOCUSED), EFFECT_SECONDS):
        stop(f'"{accessible.get_name()}" did not take the focus within {EFFECT_SECONDS} s')


class Announcements:
    """What the window announces, in order: the name of each object with the role "notification"
    as it becomes shown, the moment Orca speaks it. Lines the page's own status region gains are
    kept apart: with the window speaking, the page must not write them, or a reader of live
    regions would hear each text twice."""

    def __init__(self, region):
        self.region = region
        self.spoken = []
        self.region_lines = []
        self.showing = Atspi.EventListener.new(self.shown)
        self.showing.register("object:state-changed:showing")
        self.added = Atspi.EventListener.new(self.child_added)
        self.added.register("object:children-changed:add")

    def shown(self, event):
        try:
            if event.detail1 == 1 and event.source.get_role() == R.NOTIFICATION:
                self.spoken.append(event.source.get_name())
        except GLib.Error:
            pass  # gone already: nothing a reader could have read

    def child_added(self, event):
        if event.source == self.region:
            try:
                self.region_lines.append(line_text(event.any_data))
            except GLib.Error:
                self.region_lines.append("(gone)")

    def stop_listening(self):
        self.showing.deregister("object:state-changed:showing")
        self.added.deregister("object:children-changed:add")

    def wait_for(self, count, what):
        if not wait_until(lambda: len(self.spoken) >= count, EFFECT_SECONDS):
            stop(
                f"{what}: the window announced {self.spoken} within {EFFECT_SECONDS} s; "
                f"the page's status region gained {self.region_lines}"
            )


def line_text(accessible):
    if "Text" not in accessible.get_interfaces():
        return accessible.get_name()
    return Atspi.Text.get_text(accessible, 0, Atspi.Text.get_character_count(accessible))


def setting_on_disk(settings, text):
    try:
        with open(settings, encoding="utf-8") as file:
            return text in file.read()
    except OSError:
        return False


def main(argv):
    if len(argv) != 2:
        stop("usage: atspi_tree.py SETTINGS_FILE")
    settings = argv[1]
    document = page_document()

    # 1. switched off
    check_tree(document, "off")
    region = find(document, {R.STATUS_BAR}, "", "status-announce")
    switch = find(document, SWITCH, "Keep me present")
    heard = Announcements(region)

    # 2. switched on: the region says so
    focus(switch)
    press("space")
    heard.wait_for(1, "switching on")
    if heard.spoken != [ANNOUNCED_ON]:
        problems.append(f"switching on announced {heard.spoken}, expected [{ANNOUNCED_ON!r}]")
    check_tree(document, "on")

    # 3. the theme button saves, and no state changes: nothing is announced. Its save is waited
    #    for on disk, and the switch then turned off: the page handles the two saves' answers in
    #    order, so anything the theme's save announced would come before "Off.".
    before = len(heard.spoken)
    theme = find(document, {R.PUSH_BUTTON}, "Light Switch theme")
    focus(theme)
    press("space")
    if not wait_until(lambda: setting_on_disk(settings, '"theme": "dark"'), EFFECT_SECONDS):
        stop(f"the theme button's save did not reach {settings} within {EFFECT_SECONDS} s")
    find(document, {R.PUSH_BUTTON}, "Dark Switch theme")
    focus(switch)
    press("space")
    heard.wait_for(before + 1, "switching off after the theme button")
    if heard.spoken[before:] != [ANNOUNCED_OFF]:
        problems.append(
            f"after the theme button and switching off, the window announced {heard.spoken[before:]}, "
            f"expected only [{ANNOUNCED_OFF!r}]: the theme button's save announced something"
        )

    # 4. handles moved by keys
    for name, key, valuetext, value in HANDLE_KEYS:
        handle = find(document, {R.SLIDER}, name)
        focus(handle)
        press(key)

        def moved():
            return attributes(handle).get("valuetext") == valuetext and handle.get_current_value() == value

        if not wait_until(moved, EFFECT_SECONDS):
            problems.append(
                f'{key} on "{name}": expected value text {valuetext!r} and value {value}, got '
                f"{attributes(handle).get('valuetext')!r} and {handle.get_current_value()}"
            )

    # 5. the popover takes the focus and gives it back
    help_button = find(document, {R.PUSH_BUTTON}, "Permission info")
    focus(help_button)
    press("Return")
    popover = find(document, {R.DIALOG}, "Permission info", "perm")
    description = popover.get_description()
    if "Nodvane" not in description:
        problems.append(f"the popover's description does not hold its text: {description!r}")
    if not wait_until(lambda: desk.has_state(popover, S.FOCUSED), EFFECT_SECONDS):
        problems.append(f"the popover did not take the focus when it opened: {describe_row(popover)}")
    if not desk.has_state(help_button, S.EXPANDED):
        problems.append(f'"?" is not expanded while the popover is open: {describe_row(help_button)}')
    # Escape, then Tab: once Tab has reached the theme button, Escape has been handled too.
    press("Escape")
    press("Tab")
    dark_theme = find(document, {R.PUSH_BUTTON}, "Dark Switch theme")
    if not wait_until(lambda: desk.has_state(dark_theme, S.FOCUSED), EFFECT_SECONDS):
        problems.append("Tab from the popover did not reach the theme button")
    if not find_all(document, {R.DIALOG}, "Permission info", "perm"):
        problems.append("Escape closed the popover")
    # Back in the popover, "?" pressed through its action: the focus must come back to it.
    focus(popover)
    if not help_button.do_action(0):
        stop('"?" refused its action')
    if not wait_until(lambda: not find_all(document, {R.DIALOG}, "Permission info", "perm"), EFFECT_SECONDS):
        problems.append('"?" did not close the popover')
    if not wait_until(lambda: desk.has_state(help_button, S.FOCUSED), EFFECT_SECONDS):
        problems.append('the focus did not return to "?" when the popover closed')
    if desk.has_state(help_button, S.EXPANDED):
        problems.append(f'"?" is still expanded after the popover closed: {describe_row(help_button)}')

    heard.stop_listening()
    if heard.region_lines:
        problems.append(f"the page's status region was written beside the window: {heard.region_lines}")
    if problems:
        stop("the tree differs from what a screen reader should meet", document)
    print(f"announced: {heard.spoken}")


if __name__ == "__main__":
    main(sys.argv)
