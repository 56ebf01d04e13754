#!/usr/bin/env bash
# Every shell script of the repository parses. bash stops reading a script at a syntax error and
# may still exit 0 (an end-to-end test would then pass having checked nothing), and `bash -n`
# itself exits 0 at some of them, such as a malformed [[ ]]: so anything it says is a failure.
#
#   shell_syntax_test.sh REPOSITORY
set -uo pipefail
cd "$1" || exit 1
broken=0
while IFS= read -r -d '' script; do
  said=$(bash -n "$script" 2>&1)
  if (($? != 0)) || [[ -n $said ]]; then
    echo "FAIL: $script does not parse: $said"
    broken=1
  fi
done < <(find scripts tests bench .ci -type f \( -name '*.sh' -o -name run \) -print0)
exit "$broken"
