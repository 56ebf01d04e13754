#!/usr/bin/env bash
# Builds and runs every test of the project; exits non-zero on the first failing stage.
#   build/        the normal build with warnings as errors: unit, page and end-to-end tests,
#                 then a short run of the benchmark (bench/bench.sh) whose figures never fail it
#   build-asan/   the core's unit tests under AddressSanitizer and UndefinedBehaviorSanitizer
#   build-tsan/   the core's unit tests under ThreadSanitizer
#   build-libcxx/ the core, its unit tests and nodvane-dispatch with clang and libc++, the standard
#                 library of macOS, whose missing features and clang's own warnings show up here
#   build-fuzz/   short libFuzzer runs over the settings reader and the command dispatch
set -euo pipefail
cd "$(dirname "$0")/.."

# Each stage's duration, printed at the end, also when a stage fails: the whole command must stay
# well inside CI's time limit, and a slow stage should be seen before it gets there.
stage_names=()
stage_seconds=()
stage_started=$SECONDS
stage() { # stage NAME: ends the stage that runs, starts NAME
  if ((${#stage_names[@]})); then
    stage_seconds+=($((SECONDS - stage_started)))
  fi
  stage_names+=("$1")
  stage_started=$SECONDS
  echo "== $1"
}
report_durations() {
  local status=$? i
  ((${#stage_seconds[@]} < ${#stage_names[@]})) && stage_seconds+=($((SECONDS - stage_started)))
  echo "== time per stage"
  for i in "${!stage_names[@]}"; do
    printf '%6d s  %s\n' "${stage_seconds[$i]}" "${stage_names[$i]}"
  done
  printf '%6d s  in all%s\n' "$SECONDS" "$( ((status == 0)) || echo ", ended by a failure (status $status)")"
}
trap report_durations EXIT

stage "installing what the tests need"
scripts/setup.sh test

jobs=$(nproc)
configure() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DNODVANE_WERROR=ON "$@" >/dev/null
}

stage "build and run all tests"
configure build
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

# For information only: the benchmark's figures never fail the run, and a short run is enough to
# show in the log how the program fares on this machine.
if [[ -x build/nodvane ]]; then
  stage "benchmark (information only)"
  BENCH_SECONDS=5 BENCH_STARTS=3 timeout 600 bench/bench.sh build/nodvane ||
    echo "bench: could not measure (information only, the run goes on)"
fi

stage "unit tests under AddressSanitizer + UndefinedBehaviorSanitizer"
configure build-asan -DNODVANE_BUILD_APP=OFF -DNODVANE_SANITIZE=address,undefined
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" -L unit

stage "unit tests under ThreadSanitizer"
configure build-tsan -DNODVANE_BUILD_APP=OFF -DNODVANE_SANITIZE=thread
cmake --build build-tsan -j "$jobs"
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L unit

# GoogleTest is compiled from its sources here: Debian's libgtest is built against libstdc++.
# Unoptimised, which builds in less than half the time: the stage is after what compiles, links
# and passes with libc++, not after speed.
stage "core and unit tests with clang and libc++"
CC=clang CXX=clang++ configure build-libcxx -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS=-stdlib=libc++ -DCMAKE_EXE_LINKER_FLAGS=-stdlib=libc++ \
  -DNODVANE_BUILD_APP=OFF -DNODVANE_UNIT_TESTS_ONLY=ON -DNODVANE_GTEST_FROM_SOURCE=ON
cmake --build build-libcxx -j "$jobs"
ctest --test-dir build-libcxx --output-on-failure -j "$jobs" -L unit

stage "fuzzing the settings reader and the command dispatch"
CC=clang CXX=clang++ configure build-fuzz -DNODVANE_BUILD_APP=OFF -DNODVANE_BUILD_TESTS=OFF \
  -DNODVANE_FUZZ=ON
cmake --build build-fuzz -j "$jobs"
ctest --test-dir build-fuzz --output-on-failure -L fuzz

echo "== all tests passed"
