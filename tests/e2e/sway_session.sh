# shellcheck shell=bash disable=SC2154 # e2e.sh sets work and started_pid, e2e_begin HOME
# A headless sway of the test's own and the Wayland clients under it, for the end-to-end scripts
# of the virtual-keyboard route. Sourced after scripts/lib/e2e.sh and e2e_begin.
#
# sway 1.7 refuses to run as root, so a test run by root runs sway and every client as the
# unprivileged user 65534 ("nobody"): what they run is copied into a folder of the work folder
# that anyone can enter (the clone itself may be a folder only root can enter), and they get a
# runtime folder (XDG_RUNTIME_DIR) of their own, mode 0700, as a login session would. A test
# run by anyone else runs everything as that user.
#
#   sway_prepare                 the user, the folders, the home; exits with $sway_skip_status
#                                when root cannot switch users here
#   sway_copy PATH               copies a program where the user can run it; prints the copy
#   sway_start [NAME]            starts sway with a minimal config (no bar, no background, no
#                                XWayland); sets sway_pid, sway_socket (WAYLAND_DISPLAY) and
#                                sway_client, the words that run a command as the user under this
#                                sway in a clean environment (HOME, XDG_RUNTIME_DIR,
#                                WAYLAND_DISPLAY, and a session bus address that nothing listens
#                                on): "${sway_client[@]}" [VAR=VALUE...] COMMAND...
#   sway_write_config KEY MODIFIERS_JSON   the settings file: switched on, every day all day,
#                                the shortest interval, this key
#
# The user switch and the clean environment are words in front of the command rather than a
# shell function, so that a command started in the background is its own process: the pid that
# e2e_start keeps is then the program's, and stopping it stops the program.

sway_skip_status=77
sway_user=65534

sway_as_user=()
if ((EUID == 0)); then
  sway_as_user=(setpriv --reuid="$sway_user" --regid="$sway_user" --clear-groups)
fi

sway_prepare() {
  if ((EUID == 0)) && ! "${sway_as_user[@]}" true 2>/dev/null; then
    echo "SKIP: root cannot switch to user $sway_user here (setpriv failed); sway refuses root"
    exit "$sway_skip_status"
  fi
  local tool
  for tool in sway wev swayidle; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/setup.sh installs it)"
  done
  chmod 0755 "$work"
  sway_programs=$work/programs
  sway_runtime=$work/runtime
  mkdir -p "$sway_programs" "$sway_runtime" "$HOME"
  chmod 0755 "$sway_programs"
  chmod 0700 "$sway_runtime"
  if ((EUID == 0)); then
    chown "$sway_user:$sway_user" "$sway_runtime" "$HOME"
  fi
  e2e_show_on_failure "$settings" "the settings file"
}

sway_copy() {
  local copy
  copy=$sway_programs/$(basename "$1")
  cp "$1" "$copy" || fail "could not copy $1 for the test user"
  chmod 0755 "$copy"
  echo "$copy"
}

sway_socket_is_up() {
  kill -0 "$sway_pid" 2>/dev/null || fail "sway ended before it was ready"
  local socket
  for socket in "$sway_runtime"/wayland-*; do
    if [[ -S $socket ]]; then
      sway_socket=$(basename "$socket")
      return 0
    fi
  done
  return 1
}

# shellcheck disable=SC2120 # the name is optional
sway_start() {
  local name=${1:-sway}
  cat >"$work/sway.config" <<'EOF'
xwayland disable
swaybg_command -
EOF
  chmod 0644 "$work/sway.config"
  e2e_start "$name" "${sway_as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$HOME" \
    XDG_RUNTIME_DIR="$sway_runtime" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 \
    WLR_RENDERER=pixman sway --config "$work/sway.config"
  sway_pid=$started_pid # e2e_start sets started_pid
  sway_socket=
  e2e_poll 60 sway_socket_is_up || fail "sway did not open its Wayland socket within 60 s"
  # shellcheck disable=SC2034 # for the scripts that source this file
  sway_client=("${sway_as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$HOME"
    XDG_RUNTIME_DIR="$sway_runtime" WAYLAND_DISPLAY="$sway_socket"
    DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus")
}

sway_write_config() {
  e2e_write_settings enabled=true key="$1" modifiers="$2"
  if ((EUID == 0)); then
    chown -R "$sway_user:$sway_user" "$HOME"
  fi
}
