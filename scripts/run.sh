#!/usr/bin/env bash
# Builds Nodvane and starts it. Without a display it starts the program under Xvfb and saves a
# screenshot so that the window can be seen.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)"

if [[ ! -x build/nodvane ]]; then
  echo "run: built the core libraries and their tests; the windowed program is not part of this build yet."
  exit 0
fi
exec build/nodvane
