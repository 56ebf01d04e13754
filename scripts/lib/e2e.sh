# shellcheck shell=bash
# The frame that every end-to-end script shares: a work folder, a clean environment, a private
# Xvfb and session bus, the program started with its output kept, waits for its window and for its
# exit, settled screenshots, and a teardown that stops whatever the script started and removes the
# work folder however the script ends. The waits they share live here, so each is fixed once.
#
#   e2e_begin                     makes $work, points HOME into it (the program's settings file is
#                                 then $settings), clears the desktop's session variables and
#                                 installs the teardown
#   e2e_write_settings [NAME=VALUE...]  writes $settings: the light theme, no start at login, and
#                                 enabled=false, key=F15, modifiers=[], interval=5 (seconds),
#                                 days=1111111 (Monday to Sunday, 1 for a day that is on) and
#                                 hours=0-0 (each day's start and end hour) unless given
#   e2e_track PID                 stops PID at the teardown; e2e_stop PID stops it now
#   e2e_start_xvfb [XVFB ARGS...] starts a private Xvfb (exports DISPLAY, sets xvfb_pid)
#   e2e_start_session_bus         starts a private session bus (sets session_bus_pid);
#                                 e2e_stop_session_bus stops it
#   e2e_start_x_desktop [XVFB ARGS...]  both: what the program needs to run on X
#   e2e_start_system_bus          starts a private system bus for stand-ins of system services
#                                 (exports DBUS_SYSTEM_BUS_ADDRESS, sets system_bus_pid)
#   e2e_show_on_failure FILE TITLE  fail shows FILE too
#   fail MESSAGE...               prints "FAIL: MESSAGE", the output of everything e2e_start ran and
#                                 the files shown on failure, and exits 1
#   e2e_start NAME COMMAND...     runs COMMAND in the background, its output in $work/NAME.out and
#                                 $work/NAME.err; sets started_pid
#   e2e_start_program COMMAND...  e2e_start program, sets program_pid, then e2e_wait_for_window
#   e2e_wait_for_window [PID]     until a visible window titled Nodvane is up; sets window
#   e2e_focus_window [WINDOW]     gives the window the keyboard (there is no window manager)
#   e2e_start_watcher FILE WHAT COMMAND...  starts a watcher that prints "ready" once it listens
#   e2e_wait_for_exit PID SECONDS until PID ends; sets exit_status, returns 1 if it still runs
#   e2e_quit KEYS WHAT [PID [WINDOW]]  presses KEYS in the window; the program must then end by
#                                 itself with status 0 and nothing on the terminal
#   e2e_poll SECONDS COMMAND...   runs COMMAND every tenth of a second until it succeeds
#   e2e_start_with_input NAME COMMAND...  e2e_start with a pipe for input kept open by the script;
#                                 sets input_fd (closing it ends the input) and started_pid
#   e2e_ask NAME FD COMMAND       one command line to a dispatch tool so started, its answer line
#                                 in $answer
#   e2e_clear_shots               makes the folder $shots, without the screenshots of a run before
#   shot NAME [WINDOW]            keeps a settled screenshot of the window as $shots/NAME.png
#
# A script sets `shots` before it calls shot. bench/bench.sh sets e2e_fail_prefix to report its
# failures its own way.

# shellcheck source=scripts/lib/xvfb.sh
source "$(dirname "${BASH_SOURCE[0]}")/xvfb.sh"
# shellcheck source=scripts/lib/session_bus.sh
source "$(dirname "${BASH_SOURCE[0]}")/session_bus.sh"

e2e_fail_prefix="FAIL: "
e2e_window_seconds=60 # a program's first window, WebKit's start included, on a loaded machine
e2e_exit_seconds=30   # from a quitting key to the end of the process
e2e_pids=()
e2e_output_names=()
declare -gA e2e_output_of=() # pid -> NAME of its output files
e2e_failure_files=()
e2e_failure_titles=()

e2e_begin() {
  work=$(mktemp -d)
  e2e_shell=$BASHPID
  trap e2e_end EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  # A test on X stays on X even when a developer runs it on a Wayland desktop, and never reads or
  # writes that developer's settings.
  unset WAYLAND_DISPLAY XDG_SESSION_TYPE GDK_BACKEND
  unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME
  # Nor does it follow the developer's own session: the program holds its presses while logind
  # says that session is locked, so a test run beside a locked screen would see none. A test that
  # wants a session of its own starts a private system bus, which replaces this address.
  unset XDG_SESSION_ID
  export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$work/no-system-bus
  export HOME=$work/home
  mkdir -p "$HOME"
  settings=$HOME/.config/com.nodvane.app/config.json
}

# shellcheck disable=SC2120 # the arguments are optional
e2e_write_settings() {
  local enabled=false key=F15 modifiers='[]' interval=5 days=1111111 hours=0-0 setting i on one
  local day='{ "enabled": %s, "start_hour": %s, "start_min": 0, "end_hour": %s, "end_min": 0 }'
  local day_list=''
  for setting in "$@"; do
    case $setting in
      enabled=* | key=* | modifiers=* | interval=* | days=* | hours=*)
        printf -v "${setting%%=*}" '%s' "${setting#*=}"
        ;;
      *) fail "e2e_write_settings: no setting $setting" ;;
    esac
  done
  [[ $days =~ ^[01]{7}$ && $hours =~ ^[0-9]+-[0-9]+$ ]] ||
    fail "e2e_write_settings: days=$days hours=$hours"
  for i in {0..6}; do
    on=false
    [[ ${days:i:1} == 1 ]] && on=true
    # shellcheck disable=SC2059 # the day's format
    printf -v one "$day" "$on" "${hours%-*}" "${hours#*-}"
    day_list+="${day_list:+, }$one"
  done
  mkdir -p "${settings%/*}"
  cat >"$settings" <<SETTINGS
{
  "enabled": $enabled,
  "key": { "key": "$key", "modifiers": $modifiers },
  "days": [ $day_list ],
  "interval_secs": $interval,
  "open_on_startup": false,
  "theme": "light"
}
SETTINGS
}

# The teardown: the last one started is stopped first, so that the X server and the bus outlive
# their clients, and each is waited for before the work folder goes. It belongs to the script's
# own shell only: a child that bash has forked but not yet replaced by its command still holds the
# traps, and if it is signalled in that moment bash runs the EXIT trap in it, which would stop
# the X server and remove the work folder under the running script.
e2e_end() {
  [[ $BASHPID == "$e2e_shell" ]] || return 0
  local i
  for ((i = ${#e2e_pids[@]} - 1; i >= 0; i--)); do
    kill "${e2e_pids[i]}" 2>/dev/null || true
    wait "${e2e_pids[i]}" 2>/dev/null || true
  done
  e2e_pids=()
  rm -rf "$work"
}

e2e_track() { e2e_pids+=("$1"); }

# Once a process has been waited for, its pid may be handed to another process: it must no
# longer be stopped at the teardown.
e2e_forget() {
  local pid kept=()
  for pid in "${e2e_pids[@]}"; do
    [[ $pid == "$1" ]] || kept+=("$pid")
  done
  e2e_pids=("${kept[@]}")
}

e2e_stop() {
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
  e2e_forget "$1"
}

# shellcheck disable=SC2120 # the arguments are optional
e2e_start_xvfb() {
  local started=0
  start_xvfb "$work" "$@" || started=$?
  e2e_track "$xvfb_pid"
  e2e_show_on_failure "$work/xvfb.log" "the X server's log"
  ((started == 0)) || fail "Xvfb did not start"
}

# Where a program could not reach the private X server: whether the server still runs, and the
# sockets that answer for its display, so that a failure says which of them went.
e2e_x_server_state() {
  [[ -n ${xvfb_pid:-} && -n ${DISPLAY:-} ]] || return 0
  local file="/tmp/.X11-unix/X${DISPLAY#:}" state="has ended" sockets file_state=gone
  kill -0 "$xvfb_pid" 2>/dev/null && state="runs"
  if command -v ss >/dev/null; then
    sockets=$(ss -xlH | awk -v name="$file" '$5 == name || $5 == "@" name { printf " %s", $5 }')
  else
    sockets=" (unknown: no ss here)"
  fi
  # A socket keeps its name after its file has been removed, so the file is looked at too.
  [[ -S $file ]] && file_state="there"
  printf '; the X server on %s (pid %s) %s, listening on:%s; %s is %s' "$DISPLAY" "$xvfb_pid" \
    "$state" "${sockets:- nothing}" "$file" "$file_state"
}

e2e_start_session_bus() {
  local started=0
  start_session_bus "$work" || started=$?
  e2e_track "$session_bus_pid"
  ((started == 0)) || fail "dbus-daemon did not start"
}

e2e_start_system_bus() {
  local started=0
  start_system_bus "$work" || started=$?
  e2e_track "$system_bus_pid"
  ((started == 0)) || fail "the system bus's dbus-daemon did not start"
}

e2e_stop_session_bus() {
  e2e_stop "$session_bus_pid"
  session_bus_pid=
}

# shellcheck disable=SC2120 # the arguments are optional
e2e_start_x_desktop() {
  e2e_start_xvfb "$@"
  e2e_start_session_bus
}

e2e_show_on_failure() {
  e2e_failure_files+=("$1")
  e2e_failure_titles+=("$2")
}

e2e_show_file() { # e2e_show_file FILE TITLE, when FILE has anything in it
  [[ -s $1 ]] || return 0
  echo "--- $2:" >&2
  cat "$1" >&2
  [[ -z $(tail -c1 "$1") ]] || echo >&2 # a file that does not end its last line
}

fail() {
  echo "$e2e_fail_prefix$*" >&2
  local name i
  if [[ -n ${work:-} ]]; then
    for name in "${e2e_output_names[@]}"; do
      e2e_show_file "$work/$name.err" "standard error of $name"
      e2e_show_file "$work/$name.out" "standard output of $name"
    done
  fi
  for i in "${!e2e_failure_files[@]}"; do
    e2e_show_file "${e2e_failure_files[i]}" "${e2e_failure_titles[i]}"
  done
  exit 1
}

e2e_poll() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}

# A program's input, a pipe the script keeps open: end of input ends the dispatch tool. The
# script opens its end after the program has started, so that the program does not hold a writer
# of its own input; the program's open waits until then.
e2e_start_with_input() { # e2e_start_with_input NAME COMMAND...; sets input_fd and started_pid
  local name=$1
  shift
  mkfifo "$work/$name.in"
  : >"$work/$name.out" # there to be read before the background start has opened it
  # shellcheck disable=SC2016 # expanded by that shell
  e2e_start "$name" sh -c 'exec "$@" <"$0"' "$work/$name.in" "$@"
  # shellcheck disable=SC2034 # the caller writes to it
  exec {input_fd}<>"$work/$name.in"
}

# One command line to the dispatch tool, one answer line back.
e2e_ask() { # e2e_ask NAME FD COMMAND; sets answer
  local name=$1 fd=$2 asked
  asked=$(wc -l <"$work/$name.out")
  echo "{\"cmd\":\"$3\"}" >&"$fd"
  e2e_poll 30 e2e_has_more_lines "$work/$name.out" "$asked" || fail "$name did not answer $3"
  # shellcheck disable=SC2034 # the caller reads it
  answer=$(sed -n "$((asked + 1))p" "$work/$name.out")
}
e2e_has_more_lines() { (($(wc -l <"$1") > $2)); }

e2e_start() {
  local name=$1
  shift
  "$@" >"$work/$name.out" 2>"$work/$name.err" &
  started_pid=$!
  e2e_track "$started_pid"
  e2e_output_of[$started_pid]=$name
  [[ " ${e2e_output_names[*]} " == *" $name "* ]] || e2e_output_names+=("$name")
}

e2e_start_program() {
  e2e_start program "$@"
  program_pid=$started_pid
  e2e_wait_for_window "$program_pid"
}

e2e_window_is_up() { # e2e_window_is_up PID: sets window; fails once PID has ended without one
  window=$(xdotool search --onlyvisible --name '^Nodvane$' 2>/dev/null | head -n1)
  [[ -n $window ]] && return 0
  if ! kill -0 "$1" 2>/dev/null; then
    local status=0
    wait "$1" 2>/dev/null || status=$?
    e2e_forget "$1"
    fail "the program ended before showing its window, with status $status$(e2e_x_server_state)"
  fi
  return 1
}

e2e_wait_for_window() {
  local pid=${1:-$program_pid}
  e2e_poll "$e2e_window_seconds" e2e_window_is_up "$pid" ||
    fail "no visible window titled Nodvane within $e2e_window_seconds s"
}

# shellcheck disable=SC2120 # the window is optional
e2e_focus_window() { # there is no window manager to hand out the keyboard: the test does
  timeout "$e2e_window_seconds" xdotool windowfocus --sync "${1:-$window}" ||
    fail "could not focus the window"
}

e2e_printed_ready() { # e2e_printed_ready FILE PID WHAT
  grep -qx ready "$1" 2>/dev/null && return 0
  kill -0 "$2" 2>/dev/null || grep -qx ready "$1" 2>/dev/null || fail "$3 ended before it was ready"
  return 1
}

# The watcher's file is removed first: while the new watcher has not yet opened it, a "ready" left
# there by an earlier one would be taken for its own, and what it is meant to see could happen
# before it listens.
e2e_start_watcher() { # e2e_start_watcher FILE WHAT COMMAND [ARGS...]; sets started_pid
  local file=$1 what=$2
  shift 2
  rm -f "$file"
  "$@" >"$file" &
  started_pid=$!
  e2e_track "$started_pid"
  e2e_poll 30 e2e_printed_ready "$file" "$started_pid" "$what" ||
    fail "$what did not start within 30 s"
}

e2e_has_ended() { ! kill -0 "$1" 2>/dev/null; }

e2e_wait_for_exit() {
  e2e_poll "$2" e2e_has_ended "$1" || return 1
  exit_status=0
  wait "$1" || exit_status=$?
  e2e_forget "$1"
}

e2e_quit() {
  local keys=$1 what=$2 pid=${3:-$program_pid} target=${4:-$window}
  timeout "$e2e_window_seconds" xdotool windowfocus --sync "$target" key --clearmodifiers "$keys" ||
    fail "$what: could not press $keys"
  e2e_wait_for_exit "$pid" "$e2e_exit_seconds" ||
    fail "$what still runs $e2e_exit_seconds s after $keys"
  ((exit_status == 0)) || fail "$what ended with status $exit_status after $keys"
  local name=${e2e_output_of[$pid]:-}
  [[ -n $name ]] || fail "$what: e2e_quit is for processes started with e2e_start"
  [[ ! -s $work/$name.out && ! -s $work/$name.err ]] || fail "$what wrote to the terminal"
}

# shellcheck disable=SC2154 # the calling script sets shots
e2e_clear_shots() {
  mkdir -p "$shots"
  rm -f "$shots"/*.png
}

# Waits until the window shows the same picture three times in a row half a second apart (the
# page is loaded, rendered, and its transitions are over) and that picture has more than a few
# colours (a frame not yet drawn is one flat colour), then keeps it as $shots/NAME.png. The last
# picture of a window that never settles is kept as NAME-unsettled.png.
# shellcheck disable=SC2154 # the calling script sets shots
shot() {
  local name=$1 target=${2:-$window} previous=$work/previous.png current=$work/current.png same=0
  rm -f "$previous"
  for _ in $(seq 60); do
    sleep 0.5
    import -window "$target" "$current" 2>/dev/null || continue
    if [[ -f $previous ]] && compare -metric AE "$previous" "$current" null: 2>/dev/null &&
      (($(identify -format '%k' "$current") > 16)); then
      same=$((same + 1))
      if ((same >= 2)); then
        mv "$current" "$shots/$name.png"
        return 0
      fi
    else
      same=0
    fi
    mv "$current" "$previous"
  done
  if [[ -f $previous ]]; then
    mv "$previous" "$shots/$name-unsettled.png"
  fi
  fail "the window never settled for the '$name' screenshot (last picture: $shots/$name-unsettled.png)"
}
