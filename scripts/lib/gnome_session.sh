# shellcheck shell=bash
# A headless GNOME Wayland session of the test's own, for the end-to-end scripts: a private session
# bus, a mutter compositor with one virtual monitor and its XWayland, and the desktop services the
# bus starts on demand (the portals with their dialogs, the accessibility bus). Everything lives
# under $work and is stopped by the e2e teardown, services included, however the script ends.
#
#   gnome_session_start   exports XDG_RUNTIME_DIR, XDG_CURRENT_DESKTOP=GNOME,
#                         XDG_SESSION_TYPE=wayland, WAYLAND_DISPLAY, DISPLAY and XAUTHORITY (mutter's
#                         XWayland), DBUS_SESSION_BUS_ADDRESS; sets gnome_session_pid. Needs
#                         e2e_begin first.
#
# One background keeper owns the session, and the teardown stops that one process: it then stops
# what the bus started, mutter, and the bus, in that order, and waits for each. A service the bus
# starts is not our child (dbus-daemon detaches it), so the keeper asks the bus for the process of
# every connection before the bus goes; the document portal's FUSE mount in the runtime folder must
# be gone before the teardown removes the work folder.
#
# mutter, not gnome-shell: gnome-shell --headless also wants logind on a system bus. mutter runs
# the command after "--" once its Wayland socket and XWayland are up and ends when that command
# ends, so the command both reports the displays and holds the session open.

# shellcheck source=scripts/lib/desktop_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/desktop_session.sh"

gnome_session_seconds=60 # from nothing to a compositor with XWayland, on a loaded machine

# shellcheck disable=SC2154 # e2e_begin sets work
gnome_session_start() {
  local dir=$work/gnome
  desktop_session_environment "$dir" GNOME
  # The dialog scripts and the window waits read the accessibility tree, which these would turn off.
  unset DISPLAY XAUTHORITY GDK_BACKEND NO_AT_BRIDGE GTK_A11Y
  e2e_show_on_failure "$dir/mutter.log" "mutter's output"
  e2e_show_on_failure "$dir/bus.log" "the GNOME session bus and the services it started"

  gnome_session_keep "$dir" &
  gnome_session_pid=$!
  e2e_track "$gnome_session_pid"
  e2e_poll "$gnome_session_seconds" gnome_session_is_up "$dir" ||
    fail "no GNOME session (mutter with XWayland) within $gnome_session_seconds s"

  local name value
  while IFS='=' read -r name value; do
    case $name in
      DBUS_SESSION_BUS_ADDRESS | DISPLAY | XAUTHORITY) export "$name=$value" ;;
    esac
  done <"$dir/session.env"
  [[ -n ${DISPLAY:-} ]] || fail "mutter started no XWayland"
}

gnome_session_is_up() { # gnome_session_is_up DIR
  [[ -s $1/session.env ]] && return 0
  kill -0 "$gnome_session_pid" 2>/dev/null || fail "the GNOME session ended while starting"
  return 1
}

# The keeper, in the background. It writes DIR/session.env once mutter runs the command after "--".
gnome_session_keep() {
  local dir=$1 bus_pid='' mutter_pid='' address
  # Only the keeper's own stop runs here; the script's teardown belongs to the script's shell.
  trap - EXIT INT
  trap 'desktop_session_stop "$dir" "$mutter_pid" "$bus_pid"; exit 0' TERM

  # The services the bus starts inherit its environment: the portal's dialog must find mutter's
  # Wayland socket, and it speaks the language the dialog scripts look for.
  desktop_session_start_bus "$dir" LC_ALL=C.UTF-8 LANGUAGE=''

  # RUNNING_UNDER_GDM: XWayland takes display :1024 and up, never one of the numbers that Xvfb in
  # the other end-to-end tests picks. The command's output is mutter's own, so the displays are
  # read from the environment it gives its child.
  # shellcheck disable=SC2016 # expanded by mutter's child
  DBUS_SESSION_BUS_ADDRESS=$address RUNNING_UNDER_GDM=1 \
    mutter --headless --wayland --wayland-display="$WAYLAND_DISPLAY" --virtual-monitor 1024x768 \
    -- sh -c 'env >"$1.part" && echo "SESSION_HOLDER=$$" >>"$1.part" && mv "$1.part" "$1" &&
      exec sleep infinity' sh "$dir/session.env" >"$dir/mutter.log" 2>&1 &
  mutter_pid=$!

  # Until the teardown: mutter or the bus ending early ends the session, which the script sees.
  wait -n "$mutter_pid" "$bus_pid"
  desktop_session_stop "$dir" "$mutter_pid" "$bus_pid"
}
