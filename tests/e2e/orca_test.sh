#!/usr/bin/env bash
# What a person using Orca hears in the shipped program, driven by the keyboard alone. Orca runs
# for real on the test's own desktop: a private Xvfb, a private session bus from which the
# accessibility bus starts on demand, and a speech-dispatcher of the test's own that speaks with
# espeak-ng into libao's null driver, since the machine may have no sound card. Orca runs in
# orca/orca_speech.py, which writes each utterance to a file as it is spoken, with the settings of
# a new user.
#
# The table below is the whole test: each step presses its keys in the program's window, waits
# until every phrase it must hear has been spoken, then shows a marker line of the test's own
# (orca/marker.py) that Orca speaks after whatever came before it. The step's speech is what lies
# between its keys and its marker: each phrase it must hear is there exactly once (the page and
# the window speak from two processes, so the phrases of one step may come in either order), and
# nothing it must not hear is there. The marker bounds the step without waiting for a while.
# Switched on, the program presses its key only once a day, so no press falls inside the run.
#
#   orca_test.sh PATH/TO/nodvane
set -uo pipefail
program=$1
here=$(cd "$(dirname "$0")" && pwd)

# shellcheck source=scripts/lib/e2e.sh
source "$here/../../scripts/lib/e2e.sh"
e2e_begin
# Either of these keeps GTK and WebKit from publishing their accessibility tree.
unset NO_AT_BRIDGE GTK_A11Y
# The speech server's socket and the accessibility bus's own files stay in the work folder.
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
speech=$work/speech
e2e_show_on_failure "$speech" "what Orca said"
e2e_show_on_failure "$settings" "the settings file"
e2e_start_x_desktop

# Every step waits this long at most for a phrase and for its marker: Orca, WebKit and espeak-ng
# share two cores with other tests.
heard_seconds=60

# Switched off, light, every day on with an all-day window (start equal to end), so that switching
# on reads Active whatever the clock says; presses a day apart.
e2e_write_settings hours=9-9 interval=86400

# speech-dispatcher started by the test rather than spawned by Orca, so that the teardown stops
# it; its output goes through libao, whose null driver plays nothing.
mkdir -p "$HOME/.config/speech-dispatcher" "$work/speechd-log"
echo "default_driver=null" >"$HOME/.libao"
cat >"$HOME/.config/speech-dispatcher/speechd.conf" <<CONF
LogLevel 1
LogDir "$work/speechd-log"
AudioOutputMethod "libao"
AddModule "espeak-ng" "sd_espeak-ng" "espeak-ng.conf"
DefaultModule espeak-ng
DefaultLanguage "en"
CONF
speechd_socket=$XDG_RUNTIME_DIR/speechd.sock
export SPEECHD_ADDRESS=unix_socket:$speechd_socket
e2e_start speech-dispatcher speech-dispatcher --run-single --timeout 0 \
  --communication-method unix_socket --socket-path "$speechd_socket" \
  --config-dir "$HOME/.config/speech-dispatcher"
e2e_poll 60 test -S "$speechd_socket" || fail "speech-dispatcher did not open its socket"

# Orca, from Debian's python3 by its full path: its modules are that Python's own.
: >"$speech"
e2e_start orca /usr/bin/python3 "$here/orca/orca_speech.py" "$speech"
orca_pid=$started_pid
said() { grep -qE "$1" "$speech"; }
e2e_poll "$heard_seconds" said '^Screen reader on' || fail "Orca did not start"

# The marker window reads its lines from a pipe that the test keeps open.
mkfifo "$work/marker.in"
: >"$work/marker.out"
# shellcheck disable=SC2016 # expanded by that shell
e2e_start marker sh -c 'exec /usr/bin/python3 "$0" <"$1"' "$here/orca/marker.py" "$work/marker.in"
exec {marker_fd}<>"$work/marker.in"
e2e_poll 30 grep -qx ready "$work/marker.out" || fail "the marker window did not start"
markers=0

# Shows marker N and waits until Orca has said it; sets marker_line, its line in the speech file.
mark() {
  markers=$((markers + 1))
  echo "marker $markers" >&"$marker_fd"
  e2e_poll "$heard_seconds" said "^notification marker $markers\.?$" ||
    fail "Orca did not say marker $markers within $heard_seconds s"
  marker_line=$(grep -nE "^notification marker $markers\.?$" "$speech" | head -n1 | cut -d: -f1)
}

# Orca says it is on before it listens to the desktop, so a marker shown in between goes unheard:
# the first one is shown again until Orca says it. Speech before it belongs to no step.
listening() {
  echo "marker 1" >&"$marker_fd"
  e2e_poll 5 said "^notification marker 1\.?$"
}
e2e_poll "$heard_seconds" listening || fail "Orca did not say the first marker within $heard_seconds s"
markers=1
marker_line=$(grep -nE "^notification marker 1\.?$" "$speech" | tail -n1 | cut -d: -f1)
# The keyboard goes to the window under the pointer (the X server's own rule while no window
# manager hands it out), so with the pointer at the middle of the screen, where the window opens,
# the window has it from the moment it shows, as a window manager would give it. Giving it the
# focus afterwards would take it away and back, which Orca answers in words of its own.
read -r screen_width screen_height < <(xdotool getdisplaygeometry)
xdotool mousemove $((screen_width / 2)) $((screen_height / 2))
e2e_start_program "$program"
pointer_inside() {
  local X Y WIDTH HEIGHT
  eval "$(xdotool getwindowgeometry --shell "$window")"
  ((X <= screen_width / 2 && screen_width / 2 < X + WIDTH && Y <= screen_height / 2 &&
    screen_height / 2 < Y + HEIGHT))
}
pointer_inside || fail "the window did not open under the pointer: $(xdotool getwindowgeometry "$window")"
kill -0 "$orca_pid" 2>/dev/null || fail "Orca ended"

# The window opens with the focus on its first control, "?". Which of the window, the web view and
# that control Orca presents then depends on which it hears of first, so those words belong to no
# step; none of them may be "grayed", checked over the whole run below.
# Each step: what it does, the keys pressed (xdotool's names, "-" for none), the phrases it must
# hear (extended regular expressions, " && " between them) and those it must not (one expression,
# empty for none), separated by " :: ".
steps=$(
  cat <<'STEPS'
Tab from the first control to the theme button :: Tab :: ^Light Switch theme push button ::
back to "?" :: shift+Tab :: ^Permission info collapsed push button ::
"?" opens the popover, which is read :: Return :: X11 key input is on\. Nodvane presses a key \(F15\) ::
Tab to the theme button, its name said once :: Tab :: Switch theme push button :: ([[:alpha:]]+) \1 Switch theme
Tab to the master switch :: Tab :: ^Keep me present toggle button not pressed ::
the switch turned on, the new status said :: space :: ^pressed && ^notification Active\. Keeping you present\. ::
Tab to Change :: Tab :: ^Change push button ::
Change by keyboard asks for a key :: Return :: ^notification Press the key combination; Escape cancels ::
a key pressed is recorded :: ctrl+F9 :: ^notification Control\+F9 recorded\. Save or Cancel ::
Return on Save saves it, the focus back on Change :: Return :: ^Change push button && ^notification Key saved: Control\+F9 ::
Tab to Reset :: Tab :: ^Reset push button ::
Reset goes back to F15 :: Return :: ^notification Key reset to F15 ::
Tab to Monday, no clicking in its help :: Tab :: ^Monday toggle button pressed :: [Cc]lick
space turns Monday off :: space :: not pressed :: [Cc]lick
the focus stays on Monday: Tab goes on to Tuesday :: Tab :: ^Tuesday toggle button pressed :: Monday toggle|Permission info
Tab to Tuesday's end handle :: Tab Tab Tab Tab Tab Tab :: ^Tuesday end horizontal slider ::
Right moves the handle a quarter hour :: Right :: ^09:15 ::
STEPS
)

# The step's speech: the lines after FROM and before the marker's.
step_speech() { sed -n "$(($1 + 1)),$((marker_line - 1))p" "$speech"; }

# Every phrase to hear said at least once since line FROM.
all_said_since() { # all_said_since FROM PHRASE...
  local from=$1 phrase
  shift
  for phrase; do
    tail -n +"$((from + 1))" "$speech" | grep -qE "$phrase" || return 1
  done
}

while IFS= read -r row; do
  [[ -n $row ]] || continue
  # A row with nothing it must not hear ends in " ::", without the space that separates.
  row="$row "
  row=${row//' :: '/$'\x1f'}
  IFS=$'\x1f' read -r what keys hear never <<<"$row"
  never=${never% }
  hear=${hear//' && '/$'\x1f'}
  IFS=$'\x1f' read -r -a phrases <<<"$hear"
  from=$marker_line

  if [[ $keys != "-" ]]; then
    # shellcheck disable=SC2086 # one xdotool name each
    for key in $keys; do
      timeout 30 xdotool key --clearmodifiers "$key" || fail "$what: could not press $key"
    done
  fi
  e2e_poll "$heard_seconds" all_said_since "$from" "${phrases[@]}"
  mark
  step=$(step_speech "$from")

  problems=()
  for phrase in "${phrases[@]}"; do
    count=$(grep -cE "$phrase" <<<"$step")
    if ((count == 0)); then
      problems+=("not heard: $phrase")
    elif ((count > 1)); then
      problems+=("heard $count times: $phrase")
    fi
  done
  if [[ -n $never ]] && grep -qE "$never" <<<"$step"; then
    problems+=("heard what must not be: $(grep -E "$never" <<<"$step" | head -n1)")
  fi
  if ((${#problems[@]})); then
    fail "$what (keys: $keys): $(printf '%s; ' "${problems[@]}")heard: $(paste -sd '/' <<<"$step")"
  fi
done <<<"$steps"

kill -0 "$orca_pid" 2>/dev/null || fail "Orca ended during the run"
# Every control the run meets can be used, and so can the web view, which has the focus whenever
# the window becomes active.
if grep -qw grayed "$speech"; then
  fail "Orca presented something usable as disabled: $(grep -m1 -B1 -w grayed "$speech" | paste -sd '/')"
fi
# Ctrl+Q ends the program with status 0 and nothing on the terminal but what WebKit's web process
# says when Orca asks one of its texts for a range that it answers wrongly, WebKit's own matter.
timeout "$e2e_window_seconds" xdotool key --clearmodifiers ctrl+q || fail "could not press Ctrl+Q"
e2e_wait_for_exit "$program_pid" "$e2e_exit_seconds" ||
  fail "the program still runs $e2e_exit_seconds s after Ctrl+Q"
((exit_status == 0)) || fail "the program ended with status $exit_status after Ctrl+Q"
webkit_text_range="^\(WebKitWebProcess:[0-9]+\): GLib-CRITICAL \*\*: [0-9:.]+: g_utf8_substring: assertion 'end_pos >= start_pos \|\| end_pos == -1' failed$"
if [[ -s $work/program.out ]] || grep -qvE "$webkit_text_range|^$" "$work/program.err"; then
  fail "the program wrote to the terminal"
fi
echo "orca: every step heard as expected; what Orca said:"
sed 's/^/  /' "$speech"
