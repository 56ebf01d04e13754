# shellcheck shell=bash
# The program claims its application id on the user's session bus, and a second start hands over
# to the running one. Tests that start it must therefore never share a bus: each gets a session bus
# of its own, or none at all.
#   start_session_bus WORK_DIR  starts a private dbus-daemon, exports DBUS_SESSION_BUS_ADDRESS and
#                               sets session_bus_pid; the caller stops the daemon
#   without_session_bus WORK_DIR  leaves the environment with no session bus to find or start
#   start_system_bus WORK_DIR   starts a private system bus that lets anyone own and call anything,
#                               for the test's own stand-ins of system services; exports
#                               DBUS_SYSTEM_BUS_ADDRESS and sets system_bus_pid; the caller stops it
start_session_bus() {
  local work=$1
  dbus-daemon --session --nofork --nopidfile --print-address=3 \
    3>"$work/session-bus-address" >"$work/session-bus.log" 2>&1 &
  # shellcheck disable=SC2034 # the caller stops the daemon
  session_bus_pid=$!
  for _ in $(seq 100); do
    [[ -s $work/session-bus-address ]] && break
    sleep 0.1
  done
  if [[ ! -s $work/session-bus-address ]]; then
    echo "dbus-daemon did not start:" >&2
    cat "$work/session-bus.log" >&2
    return 1
  fi
  DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/session-bus-address")
  export DBUS_SESSION_BUS_ADDRESS
}

# GLib looks for a bus at $DBUS_SESSION_BUS_ADDRESS, then at $XDG_RUNTIME_DIR/bus, and with the
# variable unset it may even start a shared one through dbus-launch on the X display (where dbus-x11
# is installed), which every later start would then find. An address that nothing listens on is
# the only reliable "no bus": GLib tries it, fails, and runs the program on its own.
without_session_bus() {
  local work=$1
  mkdir -p "$work/runtime"
  chmod 700 "$work/runtime"
  export XDG_RUNTIME_DIR=$work/runtime
  export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/runtime/no-bus-listens-here
}

# The configuration of a private system bus at DIR/system-bus, open to every user and name, as
# DIR/system-bus.conf. EXTRA_POLICY (optional) is added inside its policy.
write_system_bus_config() {
  local dir=$1 extra_policy=${2:-}
  cat >"$dir/system-bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$dir/system-bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_type="method_return"/>
    <allow send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="signal"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>$extra_policy
  </policy>
</busconfig>
EOF
}

# A machine's system bus holds its real services and their policies: a test that stands in for one
# of them (logind) needs a bus of its own, where its stand-in can take the well-known name.
start_system_bus() {
  local work=$1
  write_system_bus_config "$work"
  dbus-daemon --config-file="$work/system-bus.conf" --nofork --nopidfile --print-address=3 \
    3>"$work/system-bus-address" >"$work/system-bus.log" 2>&1 &
  # shellcheck disable=SC2034 # the caller stops the daemon
  system_bus_pid=$!
  for _ in $(seq 100); do
    [[ -s $work/system-bus-address ]] && break
    sleep 0.1
  done
  if [[ ! -s $work/system-bus-address ]]; then
    echo "the system bus's dbus-daemon did not start:" >&2
    cat "$work/system-bus.log" >&2
    return 1
  fi
  DBUS_SYSTEM_BUS_ADDRESS=$(head -n1 "$work/system-bus-address")
  export DBUS_SYSTEM_BUS_ADDRESS
}
