#!/usr/bin/env bash
# The portal route against a stand-in RemoteDesktop portal on a private bus: the one automatic
# ask at the first due press, the keys it sends (named keys by kernel key code, modifiers in
# order and back in reverse), a key that the desktop takes as a system action and is never sent,
# a refusal that is not asked again until the person presses Enable, a session the desktop ends,
# a portal that goes away, and the restore token of portals from version 2 on: stored
# owner-only, reused at the next start, dropped and asked afresh when it fails or the person
# refuses, and the silent renewal of a session whose presses are not counted.
# Debian's own portal is version 1, so the token logic can only be shown this way.
#
#   portal_route_test.sh PATH/TO/nodvane-dispatch
set -uo pipefail
dispatch=$1
here=$(cd "$(dirname "$0")" && pwd)
fake_portal=$here/portal/fake_remote_desktop_portal.py

# shellcheck source=scripts/lib/e2e.sh
source "$here/../../scripts/lib/e2e.sh"
e2e_begin

# The stand-in needs Debian's own python3 with its dbus and gi modules.
python=/usr/bin/python3
"$python" -c 'import dbus, gi' 2>/dev/null || fail "$python lacks the dbus or gi module"

token_file=${settings%/*}/remote-desktop-token
mkdir -p "${settings%/*}"

# A bus that starts no services: a call to a portal that is gone must fail, not start the
# machine's real portal.
cat >"$work/bus.conf" <<CONF
<busconfig>
  <type>session</type>
  <listen>unix:dir=$work</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF

write_settings() { e2e_write_settings enabled=true key="$1" modifiers="$2"; } # KEY MODIFIERS_JSON

scenario=
log=
start_bus() {
  dbus-daemon --config-file="$work/bus.conf" --nofork --nopidfile --print-address=3 \
    3>"$work/$scenario.bus-address" >"$work/$scenario.bus.log" 2>&1 &
  bus_pid=$!
  e2e_track "$bus_pid"
  e2e_poll 10 test -s "$work/$scenario.bus-address" || fail "$scenario: the bus did not start"
  DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/$scenario.bus-address")
  export DBUS_SESSION_BUS_ADDRESS
}

start_portal() { # start_portal [FAKE OPTIONS...]
  log=$work/$scenario.calls
  : >"$log"
  e2e_show_on_failure "$log" "$scenario: the calls the portal saw"
  e2e_start_watcher "$work/$scenario.portal" "the stand-in portal" \
    "$python" "$fake_portal" --log "$log" "$@"
  portal_pid=$started_pid
}

start_tool() {
  coproc TOOL { exec "$dispatch" --presence --route=portal 2>"$work/$scenario.tool.err"; }
  tool_pid=$TOOL_PID
  e2e_track "$tool_pid"
  e2e_show_on_failure "$work/$scenario.tool.err" "$scenario: the tool's standard error"
}

begin() { # begin NAME [FAKE OPTIONS...]
  scenario=$1
  shift
  start_bus
  start_portal "$@"
  start_tool
}

ask() { # ask COMMAND: prints the tool's answer
  local answer
  echo "{\"cmd\": \"$1\"}" >&"${TOOL[1]}" || fail "$scenario: the tool has gone"
  read -r -t 30 answer <&"${TOOL[0]}" || fail "$scenario: no answer to $1"
  echo "$answer"
}

expect_granted() { # expect_granted true|false WHY
  local answer
  answer=$(ask input_permission_granted)
  [[ $answer == "{\"ok\":$1}" ]] || fail "$scenario: $2: the permission answer was $answer"
}
granted_becomes() { [[ $(ask input_permission_granted) == "{\"ok\":$1}" ]]; }

end_tool() {
  eval "exec ${TOOL[1]}>&-"
  e2e_wait_for_exit "$tool_pid" 30 || fail "$scenario: the tool still runs after its input ended"
  ((exit_status == 0)) || fail "$scenario: the tool ended with status $exit_status"
  [[ ! -s $work/$scenario.tool.err ]] || fail "$scenario: the tool wrote to standard error"
}

end_scenario() {
  [[ -n ${TOOL_PID:-} ]] && end_tool
  e2e_stop "$portal_pid"
  e2e_stop "$bus_pid"
}

calls() { grep -c "\"method\": \"$1\"" "$log"; }
calls_at_least() { (($(calls "$1") >= $2)); }
# The keys sent, one "CODE down|up" per line, keysyms marked with "sym".
keys_sent() {
  "$python" - "$log" <<'PY'
import json, sys
for line in open(sys.argv[1]):
    call = json.loads(line)
    if call["method"].startswith("NotifyKeyboard"):
        kind = "sym" if call["method"].endswith("Keysym") else "code"
        print(kind, call["code"], "down" if call["down"] else "up")
PY
}
option_of() { # option_of METHOD N NAME: that option of the Nth such call, or "-" when absent
  "$python" - "$log" "$@" <<'PY'
import json, sys
log, method, n, name = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
calls = [json.loads(l) for l in open(log) if json.loads(l)["method"] == method]
print(calls[n - 1]["options"].get(name, "-") if len(calls) >= n else "no such call")
PY
}
mode_of() { stat -c %a "$1"; }

# --- version 1, granted: the first due press asks once; F15 goes as kernel key 185 ------------
write_settings F15 '[]'
begin "granted" --version 1
e2e_poll 60 calls_at_least NotifyKeyboardKeycode 4 || fail "$scenario: no two presses arrived"
[[ $(calls CreateSession) == 1 ]] || fail "$scenario: the session was asked for more than once"
[[ $(option_of SelectDevices 1 types) == 1 ]] || fail "$scenario: devices other than the keyboard"
[[ $(option_of SelectDevices 1 persist_mode) == - ]] ||
  fail "$scenario: persistence asked of a version 1 portal"
[[ $(keys_sent | head -n4 | tr '\n' ,) == "code 185 down,code 185 up,code 185 down,code 185 up," ]] ||
  fail "$scenario: the keys sent were $(keys_sent | head -n4 | tr '\n' ,)"
expect_granted true "with the session held"
[[ ! -e $token_file ]] || fail "$scenario: a token file without a token"
end_scenario

# --- modifiers go down in order and come up in reverse; a character goes as its keysym --------
write_settings k '["Shift", "Control"]'
begin "modifiers" --version 1
e2e_poll 60 calls_at_least NotifyKeyboardKeysym 2 || fail "$scenario: no press arrived"
expected="code 42 down,code 29 down,sym 107 down,sym 107 up,code 29 up,code 42 up,"
[[ $(keys_sent | head -n6 | tr '\n' ,) == "$expected" ]] ||
  fail "$scenario: the keys sent were $(keys_sent | head -n6 | tr '\n' ,), expected $expected"
end_scenario

# --- a system key (F20 mutes the microphone in the desktop's keymap) is refused: not one key
# event, its modifier included, in two due presses; the report gives the reason, and the session
# is not renewed over it although a token would make that silent ---------------------------------
write_settings F20 '["Shift"]'
begin "system key" --version 2
refused_run='"result":"not counted","not_counted_in_a_row":([0-9]+)'
refused_twice() {
  report=$(ask get_presence_report)
  [[ $report =~ $refused_run ]] && ((BASH_REMATCH[1] >= 2))
}
e2e_poll 60 refused_twice || fail "$scenario: two presses were not refused: $report"
reason='"reason":"F20 is the microphone mute key on this desktop; choose another key"'
[[ $report == *"$reason"* ]] || fail "$scenario: the report was $report"
[[ -z $(keys_sent) ]] || fail "$scenario: the keys sent were $(keys_sent | tr '\n' ,)"
[[ $(calls CreateSession) == 1 ]] || fail "$scenario: the session was renewed over a refused key"
end_scenario

# --- refused: no second automatic ask; Enable asks again ---------------------------------------
write_settings F15 '[]'
begin "refused" --version 1 --decision refuse
e2e_poll 60 calls_at_least Start 1 || fail "$scenario: the first due press did not ask"
# Two more due presses pass (the shortest interval is 5 s) with no new ask and no key sent:
# a press that is not made leaves nothing to wait for, so this one wait has a fixed length.
sleep 11
[[ $(calls CreateSession) == 1 ]] || fail "$scenario: asked again without the person asking"
[[ $(calls NotifyKeyboardKeycode) == 0 ]] || fail "$scenario: keys sent without a grant"
expect_granted false "after the refusal"
[[ $(ask request_input_permission) == '{"ok":false}' ]] || fail "$scenario: Enable's answer"
e2e_poll 30 calls_at_least CreateSession 2 || fail "$scenario: Enable did not ask again"
end_scenario

# --- the desktop ends the session: not allowed, no keys; Enable starts a new one ---------------
begin "closed by the desktop" --version 1
e2e_poll 60 calls_at_least NotifyKeyboardKeycode 2 || fail "$scenario: no press arrived"
kill -USR1 "$portal_pid"
e2e_poll 30 granted_becomes false || fail "$scenario: still allowed after the session closed"
sent=$(calls NotifyKeyboardKeycode)
sleep 11
[[ $(calls NotifyKeyboardKeycode) == "$sent" ]] || fail "$scenario: keys sent after the close"
[[ $(calls CreateSession) == 1 ]] || fail "$scenario: asked again without the person asking"
ask request_input_permission >/dev/null
e2e_poll 30 granted_becomes true || fail "$scenario: Enable did not start a new session"
e2e_poll 30 calls_at_least NotifyKeyboardKeycode $((sent + 2)) ||
  fail "$scenario: presses did not resume in the new session"
end_scenario

# --- the portal goes away: not allowed, and the tool goes on -----------------------------------
begin "portal gone" --version 1
e2e_poll 60 calls_at_least NotifyKeyboardKeycode 2 || fail "$scenario: no press arrived"
e2e_stop "$portal_pid"
e2e_poll 30 granted_becomes false || fail "$scenario: still allowed after the portal went away"
[[ $(ask request_input_permission) == '{"ok":false}' ]] || fail "$scenario: Enable's answer"
expect_granted false "with no portal to ask"
kill -0 "$tool_pid" 2>/dev/null || fail "$scenario: the tool ended with the portal"
end_scenario

# --- version 2: the token is kept owner-only and restores the grant at the next start ----------
is_uuid() { [[ $1 =~ ^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$ ]]; }
rm -f "$token_file"
scenario="token kept"
start_bus
start_portal --version 2
start_tool
e2e_poll 60 calls_at_least NotifyKeyboardKeycode 2 || fail "$scenario: no press arrived"
[[ $(option_of SelectDevices 1 persist_mode) == 2 ]] || fail "$scenario: persistence not asked"
[[ $(option_of SelectDevices 1 restore_token) == - ]] || fail "$scenario: a token from nowhere"
first_token=$(cat "$token_file" 2>/dev/null)
is_uuid "$first_token" || fail "$scenario: the token was not stored (file: '$first_token')"
[[ $(mode_of "$token_file") == 600 ]] || fail "$scenario: the token file is $(mode_of "$token_file")"
end_tool
# The same portal, a new start of the program: no dialog, the new token replaces the old.
start_tool
e2e_poll 60 calls_at_least NotifyKeyboardKeycode 4 || fail "$scenario: no press after restart"
[[ $(option_of SelectDevices 2 restore_token) == "$first_token" ]] || fail "$scenario: token not reused"
grep '"method": "Start"' "$log" | tail -n1 | grep -q '"dialog": false' ||
  fail "$scenario: the person was asked again despite the token"
second_token=$(cat "$token_file")
is_uuid "$second_token" && [[ $second_token != "$first_token" ]] ||
  fail "$scenario: the renewed token was not stored"
[[ $(mode_of "$token_file") == 600 ]] || fail "$scenario: the token file is $(mode_of "$token_file")"
end_scenario

# --- the stored token against the person's answer ----------------------------------------------
# Each row: the token file before the start, the dialog's answer and the portal's options; then
# the dialogs shown, whether keys may be sent, and the token file afterwards ("new" is a UUID that
# the portal handed out in this run, "none" no file). The "unknown" token is a UUID this portal
# never handed out: like xdg-desktop-portal, it shows the dialog. A malformed token is never sent:
# the portal would refuse the whole session over it. Cancel is a refusal: no second dialog.
valid=0f5a9e3c-7b1d-4c2e-9a8f-3d6b5c4e2a10
unknown=9c1d2e3f-4a5b-4c6d-8e7f-0a1b2c3d4e5f
token_rows=(
  # stored    answer  portal options          dialogs granted file
  "none       grant   -                       1       true    new"
  "none       refuse  -                       1       false   none"
  "valid      grant   -                       0       true    new"
  "valid      refuse  -                       0       true    new"
  "unknown    grant   -                       1       true    new"
  "unknown    refuse  -                       1       false   none"
  "malformed  grant   -                       1       true    new"
  "malformed  refuse  -                       1       false   none"
  "unknown    grant   --no-token              1       true    none"
  "valid      grant   --reject-tokens         1       true    new"
)
for row in "${token_rows[@]}"; do
  read -r stored answer portal_option dialogs granted file_after <<<"$row"
  scenario="token $stored, $answer${portal_option/#-/ }"
  [[ $portal_option == - ]] && portal_option=''
  case $stored in
    none) rm -f "$token_file" ;;
    valid) echo "$valid" >"$token_file" ;;
    unknown) echo "$unknown" >"$token_file" ;;
    malformed) echo "token-1" >"$token_file" ;;
  esac
  # shellcheck disable=SC2086 # one option or none
  begin "$scenario" --version 2 --decision "$answer" --granted-token "$valid" $portal_option
  e2e_poll 60 calls_at_least Start 1 || fail "$scenario: the first due press did not ask"
  if [[ $granted == true ]]; then
    e2e_poll 60 calls_at_least NotifyKeyboardKeycode 2 || fail "$scenario: no press arrived"
  else
    e2e_poll 30 granted_becomes false || fail "$scenario: allowed after a refusal"
    # A second dialog would follow the refusal at once; the next due press (5 s) must not ask.
    sleep 6
  fi
  expect_granted "$granted" "afterwards"
  shown=$(grep '"method": "Start"' "$log" | grep -c '"dialog": true')
  [[ $shown == "$dialogs" ]] || fail "$scenario: $shown dialogs shown, expected $dialogs"
  [[ $stored != malformed || $(option_of SelectDevices 1 restore_token) == - ]] ||
    fail "$scenario: the malformed token was sent to the portal"
  after=$(cat "$token_file" 2>/dev/null) || after=none
  case $file_after in
    none) [[ $after == none ]] || fail "$scenario: the token file holds '$after', expected none" ;;
    new) is_uuid "$after" && [[ $after != "$valid" && $after != "$unknown" ]] ||
      fail "$scenario: the token file holds '$after', expected a new token" ;;
  esac
  end_scenario
done

# --- presses the session does not count: the session is renewed where a token makes it silent --
# On a private X server the stand-in's keys reach nothing, so the X server's idle time keeps
# growing and every press is judged not counted. At the second such verdict in a row, a held
# session that a restore token can bring back is closed and made again without a dialog; with no
# token (version 1) nothing is asked by itself.
e2e_start_xvfb
rm -f "$token_file"
begin "renewed silently" --version 2
e2e_poll 90 calls_at_least CreateSession 2 || fail "$scenario: the uncounted session was not renewed"
e2e_poll 30 calls_at_least Start 2 || fail "$scenario: the renewed session was not started"
calls_at_least Close 1 || fail "$scenario: the old session was not closed"
[[ $(option_of SelectDevices 2 restore_token) != - ]] || fail "$scenario: renewed without the token"
shown=$(grep '"method": "Start"' "$log" | grep -c '"dialog": true')
[[ $shown == 1 ]] || fail "$scenario: $shown dialogs shown, expected only the first"
expect_granted true "after the renewal"
end_scenario

begin "not renewed without a token" --version 1
e2e_poll 90 calls_at_least NotifyKeyboardKeycode 8 || fail "$scenario: four presses did not arrive"
[[ $(calls CreateSession) == 1 ]] || fail "$scenario: asked again without the person asking"
end_scenario

echo "portal route: all checks passed"
