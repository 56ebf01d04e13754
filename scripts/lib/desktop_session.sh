# shellcheck shell=bash
# What the headless desktop sessions of the end-to-end scripts share (gnome_session.sh,
# kde_session.sh, gnome_shell_session.sh): the keeper's private session bus and the keeper's stop.
# Each session keeps its files in one folder DIR: the bus's address in DIR/bus-address, its output
# in DIR/bus.log, and the runtime folder DIR/runtime.
#
#   desktop_session_environment DIR DESKTOP  makes the runtime folder and exports XDG_RUNTIME_DIR,
#                         XDG_CURRENT_DESKTOP=DESKTOP (the portal picks its backend by it),
#                         XDG_SESSION_TYPE=wayland and WAYLAND_DISPLAY, for the session's clients
#   desktop_session_start_bus DIR [VARIABLE=VALUE...]  starts the session bus with these in its
#                         environment (and so in the services it starts); sets bus_pid and address.
#                         Ends the keeper with status 1 when the bus does not come up.
#   desktop_session_stop DIR COMPOSITOR_PID BUS_PID  stops what the bus started, the compositor and
#                         the bus, in that order, and waits for each
#   desktop_session_stop_services DIR COMPOSITOR_PID  the first of these steps alone
#   desktop_session_unmount_documents DIR  waits for the document portal's mount to go
#
# sway's session (tests/e2e/sway_session.sh) runs as another user, with no bus and no services,
# and the e2e teardown stops it like any other process, so it needs none of this.

desktop_session_environment() {
  mkdir -p "$1/runtime"
  chmod 700 "$1/runtime"
  export XDG_RUNTIME_DIR=$1/runtime
  export XDG_CURRENT_DESKTOP=$2
  export XDG_SESSION_TYPE=wayland
  export WAYLAND_DISPLAY=wayland-nodvane-test
}

desktop_session_start_bus() {
  local dir=$1
  shift
  env "$@" dbus-daemon --session --nofork --nopidfile --print-address=3 \
    3>"$dir/bus-address" >"$dir/bus.log" 2>&1 &
  bus_pid=$!
  for _ in $(seq 100); do
    [[ -s $dir/bus-address ]] && break
    kill -0 "$bus_pid" 2>/dev/null || exit 1
    sleep 0.1
  done
  address=$(head -n1 "$dir/bus-address")
  [[ -n $address ]] || exit 1
}

# From the keeper's TERM trap, or once the session ended by itself.
desktop_session_stop() {
  local dir=$1 compositor_pid=$2 bus_pid=$3 holder
  trap '' TERM
  desktop_session_stop_services "$dir" "$compositor_pid"
  if [[ -n $compositor_pid ]]; then
    # mutter leaves the command it ran (which writes SESSION_HOLDER into DIR/session.env) running
    # when it is stopped, and ends by itself when the command ends.
    holder=$(sed -n 's/^SESSION_HOLDER=//p' "$dir/session.env" 2>/dev/null)
    [[ -n $holder ]] && kill "$holder" 2>/dev/null
    kill "$compositor_pid" 2>/dev/null || true
    wait "$compositor_pid" 2>/dev/null || true
  fi
  if [[ -n $bus_pid ]]; then
    kill "$bus_pid" 2>/dev/null || true
    wait "$bus_pid" 2>/dev/null || true
  fi
  desktop_session_unmount_documents "$dir"
}

# Stops every process connected to the session's bus except the compositor and the caller, read
# while the bus still answers: the portal services and whatever else the compositor started.
desktop_session_stop_services() {
  local dir=$1 compositor_pid=$2 services=() pid
  if [[ -s $dir/bus-address ]]; then
    mapfile -t services < <(desktop_session_connection_pids "$(head -n1 "$dir/bus-address")")
  fi
  for pid in "${services[@]}"; do
    [[ $pid == "$compositor_pid" || $pid == "$BASHPID" ]] && continue
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${services[@]}"; do
    [[ $pid == "$compositor_pid" || $pid == "$BASHPID" ]] && continue
    e2e_poll 10 e2e_has_ended "$pid" || kill -KILL "$pid" 2>/dev/null || true
  done
}

# The document portal's helper unmounts its folder once the portal has gone; the mount must be
# gone before the teardown removes the work folder.
desktop_session_unmount_documents() {
  e2e_poll 10 desktop_session_unmounted "$1/runtime/doc" ||
    umount -l "$1/runtime/doc" 2>/dev/null || true
}

desktop_session_unmounted() { ! mountpoint -q "$1" 2>/dev/null; }

desktop_session_connection_pids() { # desktop_session_connection_pids ADDRESS: one pid a line
  local address=$1 name
  for name in $(gdbus call --address "$address" --dest org.freedesktop.DBus \
    --object-path /org/freedesktop/DBus --method org.freedesktop.DBus.ListNames 2>/dev/null |
    grep -o "':[0-9.]*'" | tr -d "'"); do
    gdbus call --address "$address" --dest org.freedesktop.DBus \
      --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.GetConnectionUnixProcessID "$name" 2>/dev/null |
      grep -o '[0-9]\+' | tail -n1
  done | sort -un
}
