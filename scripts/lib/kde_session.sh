# shellcheck shell=bash
# A headless KDE Plasma Wayland session of the test's own, for the end-to-end scripts: a private
# session bus, a KWin compositor on a virtual output, and the desktop services the bus starts on
# demand (the portals, KDE's among them). Everything lives under $work and is stopped by the e2e
# teardown, services included, however the script ends.
#
#   kde_session_start     exports XDG_RUNTIME_DIR, XDG_CURRENT_DESKTOP=KDE,
#                         XDG_SESSION_TYPE=wayland, WAYLAND_DISPLAY, DBUS_SESSION_BUS_ADDRESS;
#                         sets kde_session_pid. Needs e2e_begin first.
#   kde_window_id TITLE   prints KWin's id ({uuid}) of the window with that exact title, if one
#                         is up
#
# There is no X server: KWin runs without XWayland, so every client of the session, the program
# included, is a Wayland client.
#
# kwin_wayland is installed with a file capability (cap_sys_resource) that some containers refuse
# to grant: exec then fails with "Operation not permitted". A copy carries no capability and runs
# the same headless, so the session runs a copy made in its own folder.
#
# One background keeper owns the session, and the teardown stops that one process: it then stops
# what the bus started, KWin, and the bus, in that order, and waits for each. A service the bus
# starts is not our child (dbus-daemon detaches it), so the keeper asks the bus for the process of
# every connection before the bus goes; the document portal's FUSE mount in the runtime folder must
# be gone before the teardown removes the work folder. The GNOME session's harness does the same,
# with the same helpers.

# shellcheck source=scripts/lib/desktop_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/desktop_session.sh"

kde_session_seconds=60 # from nothing to KWin answering on the bus, on a loaded machine

# shellcheck disable=SC2154 # e2e_begin sets work
kde_session_start() {
  local dir=$work/kde
  desktop_session_environment "$dir" KDE
  unset DISPLAY XAUTHORITY GDK_BACKEND QT_QPA_PLATFORM
  e2e_show_on_failure "$dir/kwin.log" "KWin's output"
  e2e_show_on_failure "$dir/bus.log" "the KDE session bus and the services it started"

  cp /usr/bin/kwin_wayland "$dir/kwin_wayland" || fail "could not copy kwin_wayland"

  kde_session_keep "$dir" &
  kde_session_pid=$!
  e2e_track "$kde_session_pid"
  e2e_poll "$kde_session_seconds" kde_session_is_up "$dir" ||
    fail "no KDE session (KWin on the bus, its Wayland socket) within $kde_session_seconds s"
  DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$dir/bus-address")
  export DBUS_SESSION_BUS_ADDRESS
}

kde_session_is_up() { # kde_session_is_up DIR
  kill -0 "$kde_session_pid" 2>/dev/null || fail "the KDE session ended while starting"
  [[ -S $XDG_RUNTIME_DIR/$WAYLAND_DISPLAY && -s $1/bus-address ]] || return 1
  # KWin registers on the bus once its workspace is up, after it listens on the socket.
  gdbus call --address "$(head -n1 "$1/bus-address")" --dest org.freedesktop.DBus \
    --object-path /org/freedesktop/DBus --method org.freedesktop.DBus.NameHasOwner org.kde.KWin \
    2>/dev/null | grep -q true
}

# The keeper, in the background.
kde_session_keep() {
  local dir=$1 bus_pid='' kwin_pid='' address
  # Only the keeper's own stop runs here; the script's teardown belongs to the script's shell.
  trap - EXIT INT
  trap 'desktop_session_stop "$dir" "$kwin_pid" "$bus_pid"; exit 0' TERM

  # The services the bus starts inherit its environment: the portals find KWin's socket and pick
  # their KDE backend through it.
  desktop_session_start_bus "$dir"

  # Without the screen locker, global shortcuts and activities: none is needed to pass keys on,
  # and each would start more services.
  DBUS_SESSION_BUS_ADDRESS=$address "$dir/kwin_wayland" --virtual --socket "$WAYLAND_DISPLAY" \
    --no-lockscreen --no-global-shortcuts --no-kactivities >"$dir/kwin.log" 2>&1 &
  kwin_pid=$!

  # Until the teardown: KWin or the bus ending early ends the session, which the script sees.
  wait -n "$kwin_pid" "$bus_pid"
  desktop_session_stop "$dir" "$kwin_pid" "$bus_pid"
}

# KWin's window search (the one its task switcher's runner offers on the bus) matches titles by
# their words; only an exact title counts here.
kde_window_id() { # kde_window_id TITLE
  gdbus call --session --dest org.kde.KWin --object-path /WindowsRunner \
    --method org.kde.krunner1.Match "$1" 2>/dev/null |
    grep -o "('[^']*', '[^']*'" |
    awk -F"'" -v title="$1" '$4 == title { sub(/^[^_]*_/, "", $2); print $2; exit }'
}
