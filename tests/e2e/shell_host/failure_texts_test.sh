#!/usr/bin/env bash
# The shell's two failure texts (run through with_xvfb.sh): no display gives "error while running
# nodvane: REASON" before any setup runs, a setup that cannot start the presence thread gives
# "failed to spawn thread: REASON"; both alone on standard error, with a non-zero exit status.
#   failure_texts_test.sh PATH/TO/shell_host_test
set -uo pipefail
host=$1
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

expect_failure() { # name, expected stderr pattern, command...
  local name=$1 pattern=$2
  shift 2
  "$@" >"$NODVANE_TEST_WORK/out" 2>"$NODVANE_TEST_WORK/err"
  local status=$?
  local err
  err=$(cat "$NODVANE_TEST_WORK/err")
  [[ $status -ne 0 ]] || fail "$name: exit status 0"
  # shellcheck disable=SC2053 # the pattern is a glob on purpose
  [[ $err == $pattern ]] || fail "$name: stderr was '$err'"
  [[ $(wc -l <"$NODVANE_TEST_WORK/err") -eq 1 ]] || fail "$name: stderr is not one line"
  [[ ! -s $NODVANE_TEST_WORK/out ]] || fail "$name: wrote to stdout"
}

expect_failure "no display" "error while running nodvane: cannot open display: DISPLAY is not set" \
  env -u DISPLAY "$host" --setup-fails
expect_failure "setup fails" "failed to spawn thread: Resource temporarily unavailable" \
  "$host" --setup-fails

if ((failures)); then
  exit 1
fi
echo "failure texts: all checks passed"
