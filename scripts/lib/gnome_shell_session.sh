# shellcheck shell=bash
# A GNOME Shell session of the test's own that locks and unlocks as a person's desktop does, for
# the end-to-end scripts: gnome-shell as a nested Wayland compositor, drawn into a private Xvfb,
# with private system and session buses and small stand-ins for the system services it follows.
# Everything lives under $work and is stopped by the e2e teardown, however the script ends.
#
#   gnome_shell_session_start     starts it and exports what a client of the session needs:
#                                 XDG_RUNTIME_DIR, XDG_CURRENT_DESKTOP=GNOME,
#                                 XDG_SESSION_TYPE=wayland, XDG_SESSION_ID, WAYLAND_DISPLAY,
#                                 DBUS_SESSION_BUS_ADDRESS, DBUS_SYSTEM_BUS_ADDRESS; sets
#                                 gnome_shell_session_pid, gnome_shell_host_display (the Xvfb
#                                 the shell draws into), gnome_shell_dir (the session's folder:
#                                 logs, and what each stand-in was asked in *-calls) and
#                                 gnome_shell_ready_seconds (how long the start took). Needs
#                                 e2e_begin first.
#   gnome_shell_lock              locks the screen the way the screen saver does, and waits until
#                                 the shell says it is locked
#   gnome_shell_unlock            ends the lock (no password: the stand-in display manager never
#                                 asks for one) and waits until the shell says it is unlocked
#   gnome_shell_is_locked         whether the shell's screen saver is active
#   gnome_shell_kill_portal_backend  SIGKILL to xdg-desktop-portal-gnome, the portal's GNOME
#                                 backend, as a crash would end it; sets gnome_shell_killed_pid
#   gnome_shell_screenshot FILE   the whole nested screen, as a person sees it
#   gnome_shell_move_pointer      moves the pointer over the shell's screen, as a person wakes a
#                                 blanked screen: a lock by the screen saver fades to black, and
#                                 the lock screen with its clock shows at the next input
#   gnome_shell_click_top_bar NAME  clicks the top bar's button with that accessible name (for
#                                 instance "Stop Screen Sharing", the remote-control indicator)
#   gnome_shell_logind METHOD [ARGS...]  calls the logind stand-in's test controls
#                                 (org.nodvane.test.Logind: SetActive, SetLockedHint, EmitLock,
#                                 EmitUnlock, EmitPrepareForSleep)
#
# Why nested, and why no X display for the clients: gnome-shell --headless keeps remote-desktop
# sessions alive through the lock (it ends them only when its backend is not headless), so only a
# shell with a real display backend runs the lock code a desktop runs. --nested draws into a window
# on an X server, the private Xvfb here; that Xvfb is the shell's monitor, not part of the session.
# --no-x11 leaves XWayland out, so the session has no X display at all: DISPLAY stays unset for
# the script and its clients, and a program under test is a Wayland client of the shell, as on a
# person's GNOME desktop. (With DISPLAY pointing at the host Xvfb a program could take the X11
# route and press keys into the wrong server, where they would reach nothing of the session.)
#
# What the shell needs, each found by running it: a system bus (dbus-daemon with an allow-all
# policy) carrying logind (for its session's Lock and Unlock signals, LockedHint and Active, and
# the sleep inhibitor it takes; it follows only the session named by XDG_SESSION_ID) and GNOME's
# display manager (without one of version 3.5.91 or later it builds no lock screen). On the
# session bus, the user's systemd, for a shell that asks it whether ibus-daemon runs as a unit;
# this one never asks (see gnome_shell_session_end_hung_forks). Those three are the project's own
# python3-dbus stand-ins in tests/e2e/gnome; each records what it is asked in
# $gnome_shell_dir/NAME-calls. The session is ready once the shell has finished its start (see
# gnome_shell_session_is_up): 2-6 s here. The session bus starts the portal,
# its GNOME backend and the accessibility bus on demand; they inherit the bus's environment (the
# Wayland display, XDG_CURRENT_DESKTOP by which the portal picks its backend, the C locale the
# dialog scripts look for) and never see the host Xvfb.
#
# One background keeper owns the session, and the teardown stops that one process: it then stops
# what the session bus started, the shell, the session bus, the stand-ins, the system bus and the
# Xvfb, in that order, and waits for each. A service the bus starts is not our child (dbus-daemon
# detaches it): desktop_session_stop_services asks the bus for the process of every connection
# before the bus goes.

# shellcheck source=scripts/lib/desktop_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/desktop_session.sh"

gnome_shell_session_seconds=90 # from nothing to a shell that can lock, on a loaded machine
gnome_shell_lock_seconds=30    # from a lock or unlock call to the shell saying it is done
gnome_shell_session_id=nodvane1
gnome_shell_stand_ins=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../tests/e2e/gnome" && pwd)
gnome_shell_python=/usr/bin/python3 # Debian's, with python3-dbus

# shellcheck disable=SC2154 # e2e_begin sets work
gnome_shell_session_start() {
  local dir=$work/gnome-shell
  # shellcheck disable=SC2034 # for the calling script
  gnome_shell_dir=$dir
  desktop_session_environment "$dir" GNOME
  export XDG_SESSION_ID=$gnome_shell_session_id
  # The dialog scripts and the window waits read the accessibility tree, which these would turn
  # off; DISPLAY: see above.
  unset DISPLAY XAUTHORITY GDK_BACKEND NO_AT_BRIDGE GTK_A11Y
  e2e_show_on_failure "$dir/shell.log" "gnome-shell's output"
  e2e_show_on_failure "$dir/bus.log" "the session bus and the services it started"
  e2e_show_on_failure "$dir/stand-ins.log" "the stand-ins' errors"
  e2e_show_on_failure "$dir/keeper.log" "the session keeper"

  write_system_bus_config "$dir" '
    <allow eavesdrop="true"/>'

  local started=$SECONDS
  gnome_shell_session_keep "$dir" 2>"$dir/keeper.log" &
  gnome_shell_session_pid=$!
  e2e_track "$gnome_shell_session_pid"
  e2e_poll "$gnome_shell_session_seconds" gnome_shell_session_is_up "$dir" ||
    fail "no GNOME Shell that can lock within $gnome_shell_session_seconds s"
  # shellcheck disable=SC2034 # for the calling script
  gnome_shell_ready_seconds=$((SECONDS - started))
  DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$dir/bus-address")
  DBUS_SYSTEM_BUS_ADDRESS=$(head -n1 "$dir/system-bus-address")
  gnome_shell_host_display=:$(head -n1 "$dir/xvfb-display")
  export DBUS_SESSION_BUS_ADDRESS DBUS_SYSTEM_BUS_ADDRESS
}

# Up once the shell has its Wayland socket and its screen saver on the bus (made only when the
# shell can lock), and has finished its start: until then its start-up animation holds the
# screen, and a lock asked for in that time is refused ("Lock was blocked by an application")
# and its call never answers. The shell tells that moment only in its log.
gnome_shell_session_is_up() { # gnome_shell_session_is_up DIR
  kill -0 "$gnome_shell_session_pid" 2>/dev/null ||
    fail "the GNOME Shell session ended while starting"
  [[ -s $1/started && -S $XDG_RUNTIME_DIR/$WAYLAND_DISPLAY ]] || return 1
  grep -q 'GNOME Shell started at' "$1/shell.log" || return 1
  gdbus call --address "$(head -n1 "$1/bus-address")" --dest org.freedesktop.DBus \
    --object-path /org/freedesktop/DBus --method org.freedesktop.DBus.NameHasOwner \
    org.gnome.Shell.ScreenShield 2>/dev/null | grep -q true
}

# The keeper, in the background. It writes DIR/started once everything has been started.
gnome_shell_session_keep() {
  local dir=$1 xvfb_pid='' system_bus_pid='' bus_pid='' shell_pid='' watchdog_pid=''
  local stand_in_pids=() host_display
  # Only the keeper's own stop runs here; the script's teardown belongs to the script's shell.
  trap - EXIT INT
  trap 'gnome_shell_session_keeper_stop; exit 0' TERM

  # Exports DISPLAY here, in the keeper, for the shell alone.
  start_xvfb "$dir" || gnome_shell_session_keeper_fail
  host_display=$DISPLAY
  unset DISPLAY

  dbus-daemon --config-file="$dir/system-bus.conf" --nofork --nopidfile --print-address=3 \
    3>"$dir/system-bus-address" >"$dir/system-bus.log" 2>&1 &
  system_bus_pid=$!
  gnome_shell_session_wait_for_file "$dir/system-bus-address" "$system_bus_pid" ||
    gnome_shell_session_keeper_fail
  DBUS_SYSTEM_BUS_ADDRESS=$(head -n1 "$dir/system-bus-address")
  export DBUS_SYSTEM_BUS_ADDRESS
  gnome_shell_session_stand_in "$dir" logind || gnome_shell_session_keeper_fail
  gnome_shell_session_stand_in "$dir" display_manager || gnome_shell_session_keeper_fail

  # The services the bus starts inherit its environment (see above).
  LC_ALL=C.UTF-8 LANGUAGE='' dbus-daemon --session --nofork --nopidfile --print-address=3 \
    3>"$dir/bus-address" >"$dir/bus.log" 2>&1 &
  bus_pid=$!
  gnome_shell_session_wait_for_file "$dir/bus-address" "$bus_pid" ||
    gnome_shell_session_keeper_fail
  DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$dir/bus-address")
  export DBUS_SESSION_BUS_ADDRESS
  gnome_shell_session_stand_in "$dir" user_systemd || gnome_shell_session_keeper_fail

  DISPLAY=$host_display gnome-shell --nested --wayland --no-x11 \
    --wayland-display "$WAYLAND_DISPLAY" >"$dir/shell.log" 2>&1 &
  shell_pid=$!
  gnome_shell_session_end_hung_forks "$shell_pid" &
  watchdog_pid=$!
  echo "$shell_pid" >"$dir/started"

  # Until the teardown: the shell or a bus ending early ends the session, which the script sees.
  wait -n "$shell_pid" "$bus_pid" "$system_bus_pid"
  echo "the session ended by itself" >&2
  gnome_shell_session_keeper_stop
}

# The keeper's stop, from its TERM trap or when the session ends early; it reads the keeper's
# locals. What does not end within 10 s of SIGTERM is killed: a shell that hangs (see below)
# never handles the signal.
gnome_shell_session_keeper_stop() {
  local pid
  trap '' TERM
  desktop_session_stop_services "$dir" "$shell_pid"
  for pid in "$watchdog_pid" "$shell_pid" "$bus_pid" "${stand_in_pids[@]}" "$system_bus_pid" \
    "$xvfb_pid"; do
    [[ -n $pid ]] || continue
    kill "$pid" 2>/dev/null || true
    e2e_poll 10 e2e_has_ended "$pid" || kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  desktop_session_unmount_documents "$dir"
}

gnome_shell_session_keeper_fail() {
  gnome_shell_session_keeper_stop
  exit 1
}

# gnome-shell starts ibus-daemon itself unless the user's systemd runs it as a unit, and it asks
# that systemd (the user-systemd stand-in) only when it runs in a systemd user unit itself, which
# it never does here. Its spawn runs JavaScript in the forked child before exec (a child-setup
# callback), and in many starts on a loaded machine that child deadlocks on a lock that another
# thread of the shell held at the fork: the shell then waits for it for ever, and so does every
# Wayland client. A child of the shell still running the shell's own program 2 s after its fork
# has hung so and never will exec: it is killed, and the shell goes on as if ibus-daemon had
# started and ended (the spawn then reports success). Runs for the life of the session.
gnome_shell_session_end_hung_forks() { # gnome_shell_session_end_hung_forks SHELL_PID
  local shell=$1 program child age
  trap - TERM
  program=$(readlink "/proc/$shell/exe") || return 0
  while kill -0 "$shell" 2>/dev/null; do
    while read -r child age; do
      if [[ $(readlink "/proc/$child/exe" 2>/dev/null) == "$program" ]] && ((age >= 2)); then
        kill -KILL "$child" 2>/dev/null &&
          echo "a child of gnome-shell ($child) hung between fork and exec: killed it" >&2
      fi
    done < <(ps -o pid=,etimes= --ppid "$shell" 2>/dev/null)
    sleep 0.5
  done
}

gnome_shell_session_wait_for_file() { # FILE PID: until FILE has a line, while PID runs
  for _ in $(seq 100); do
    [[ -s $1 ]] && return 0
    kill -0 "$2" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# A stand-in from tests/e2e/gnome, in the keeper, on the buses it has exported, recording what it
# is asked in DIR/NAME-calls; waits until it owns its name. Adds its pid to the keeper's
# stand_in_pids.
gnome_shell_session_stand_in() { # gnome_shell_session_stand_in DIR NAME
  local dir=$1 name=$2
  "$gnome_shell_python" "$gnome_shell_stand_ins/fake_$name.py" --log "$dir/$name-calls" \
    >"$dir/$name.ready" 2>>"$dir/stand-ins.log" &
  stand_in_pids+=($!)
  for _ in $(seq 300); do
    grep -qx ready "$dir/$name.ready" 2>/dev/null && return 0
    kill -0 "$!" 2>/dev/null || break
    sleep 0.1
  done
  echo "the $name stand-in did not start" >&2
  return 1
}

gnome_shell_screen_saver() { # gnome_shell_screen_saver METHOD [ARGS...]
  local method=$1
  shift
  gdbus call --session --dest org.gnome.Shell.ScreenShield --object-path /org/gnome/ScreenSaver \
    --method "org.gnome.ScreenSaver.$method" "$@"
}

gnome_shell_is_locked() { gnome_shell_screen_saver GetActive 2>/dev/null | grep -q true; }
gnome_shell_is_unlocked() { gnome_shell_screen_saver GetActive 2>/dev/null | grep -q false; }

gnome_shell_lock() {
  gnome_shell_screen_saver Lock >/dev/null || fail "the shell refused to lock"
  e2e_poll "$gnome_shell_lock_seconds" gnome_shell_is_locked ||
    fail "the shell did not say it was locked within $gnome_shell_lock_seconds s"
}

gnome_shell_unlock() {
  gnome_shell_screen_saver SetActive false >/dev/null || fail "the shell refused to unlock"
  e2e_poll "$gnome_shell_lock_seconds" gnome_shell_is_unlocked ||
    fail "the shell did not say it was unlocked within $gnome_shell_lock_seconds s"
}

gnome_shell_name_owner_pid() { # gnome_shell_name_owner_pid NAME: the pid of its owner, if any
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.GetConnectionUnixProcessID "$1" 2>/dev/null |
    grep -o '[0-9]\+' | tail -n1
}

gnome_shell_kill_portal_backend() {
  gnome_shell_killed_pid=$(gnome_shell_name_owner_pid org.freedesktop.impl.portal.desktop.gnome)
  [[ -n $gnome_shell_killed_pid ]] || fail "xdg-desktop-portal-gnome does not run"
  kill -KILL "$gnome_shell_killed_pid" || fail "could not kill xdg-desktop-portal-gnome"
  e2e_poll 30 e2e_has_ended "$gnome_shell_killed_pid" ||
    fail "xdg-desktop-portal-gnome ($gnome_shell_killed_pid) still runs after SIGKILL"
}

# The shell's window on the host Xvfb: its id, and where it is (sets gnome_shell_window,
# gnome_shell_window_x, gnome_shell_window_y). mutter names it only in _NET_WM_NAME, which
# xdotool's search does not find.
gnome_shell_find_window() {
  local geometry
  gnome_shell_window=$(DISPLAY=$gnome_shell_host_display xwininfo -root -children 2>/dev/null |
    awk '$2 == "\"gnome-shell\":" { print $1; exit }')
  [[ -n $gnome_shell_window ]] || fail "the nested shell has no window on its Xvfb"
  geometry=$(DISPLAY=$gnome_shell_host_display xwininfo -id "$gnome_shell_window" 2>/dev/null) ||
    fail "could not place the nested shell's window"
  gnome_shell_window_x=$(awk '/Absolute upper-left X:/ { print $NF }' <<<"$geometry")
  gnome_shell_window_y=$(awk '/Absolute upper-left Y:/ { print $NF }' <<<"$geometry")
}

gnome_shell_screenshot() { # gnome_shell_screenshot FILE
  gnome_shell_find_window
  DISPLAY=$gnome_shell_host_display import -window "$gnome_shell_window" "$1" 2>/dev/null ||
    fail "could not take a screenshot of the nested shell"
}

gnome_shell_move_pointer() {
  local x y
  gnome_shell_find_window
  x=$((gnome_shell_window_x + 300))
  y=$((gnome_shell_window_y + 200))
  DISPLAY=$gnome_shell_host_display xdotool mousemove --sync "$x" "$y" \
    mousemove --sync $((x + 20)) $((y + 20)) || fail "could not move the pointer"
}

gnome_shell_click_top_bar() { # gnome_shell_click_top_bar NAME
  local centre x y
  centre=$("$gnome_shell_python" "$gnome_shell_stand_ins/top_bar_button.py" "$1" 30) ||
    fail "the top bar shows no \"$1\""
  gnome_shell_find_window
  read -r x y <<<"$centre"
  DISPLAY=$gnome_shell_host_display xdotool mousemove --sync $((gnome_shell_window_x + x)) \
    $((gnome_shell_window_y + y)) click 1 || fail "could not click \"$1\""
}

gnome_shell_logind() { # gnome_shell_logind METHOD [ARGS...]
  local method=$1
  shift
  gdbus call --system --dest org.freedesktop.login1 --object-path /org/freedesktop/login1 \
    --method "org.nodvane.test.Logind.$method" "$@" >/dev/null
}
