#!/usr/bin/env bash
# The program's own process loads no GPU driver, and its web process does (on an X server of its
# own, Xvfb). Two runs:
#   1. a normal start: the page shows (a screenshot with more than a few colours), the program
#      process maps no GL driver (GLX's always; EGL's and LLVM where the EGL loader is
#      libglvnd's), the web process maps its EGL driver and inherited neither variable that kept
#      the drivers out, and both run JavaScriptCore without its JIT;
#   2. a first page that fails (its web process killed before the page has loaded): the program
#      starts itself again, in the same process, with the drivers in reach, and the page shows.
# Both runs end with Ctrl+Q, status 0 and nothing on the terminal.
#
#   gpu_drivers_test.sh PATH/TO/nodvane SCREENSHOT_DIR
set -uo pipefail
program=$1
shots=$2

# shellcheck source=scripts/lib/e2e.sh
source "$(dirname "$0")/../../scripts/lib/e2e.sh"
# shellcheck source=tests/e2e/web_process.sh
source "$(dirname "$0")/web_process.sh"
e2e_begin
e2e_start_x_desktop
e2e_clear_shots

# The driver files of a process, one a line.
gpu_drivers_of() { awk '{ print $6 }' "/proc/$1/maps" | grep -E 'lib(EGL|GLX)_[A-Za-z0-9]+\.so|_dri\.so|libgallium|libLLVM' | sort -u; }
environment_of() { tr '\0' '\n' <"/proc/$1/environ"; }
# Unless a person set it, the program's environment holds none of these (scripts/lib/e2e.sh does
# not clear them, so a developer's own choice would make this test meaningless).
for variable in GDK_GL __EGL_VENDOR_LIBRARY_FILENAMES JSC_useJIT; do
  [[ -z ${!variable+set} ]] || fail "$variable is set in the test's environment"
done

# ---------- 1. a normal start ----------

e2e_start_program "$program"
e2e_focus_window
web_process "$program_pid"
shot normal-start
(($(identify -format '%k' "$shots/normal-start.png") > 16)) ||
  fail "the page did not show (see $shots/normal-start.png)"

# libglvnd's EGL loader is the one that names the vendor-list variable in its code.
egl_loader=$(awk '$6 ~ /\/libEGL\.so/ { print $6; exit }' "/proc/$program_pid/maps")
glvnd=no
[[ -n $egl_loader ]] && grep -q __EGL_VENDOR_LIBRARY_FILENAMES "$egl_loader" && glvnd=yes
drivers=$(gpu_drivers_of "$program_pid")
grep -q 'libGLX_' <<<"$drivers" && fail "the program process loaded a GLX driver: $drivers"
if [[ $glvnd == yes ]]; then
  [[ -z $drivers ]] || fail "the program process loaded GPU drivers: $drivers"
fi
grep -q 'libEGL_' < <(gpu_drivers_of "$web_pid") ||
  fail "the web process has no EGL driver: $(gpu_drivers_of "$web_pid")"
web_environment=$(environment_of "$web_pid")
grep -qE '^(GDK_GL|__EGL_VENDOR_LIBRARY_FILENAMES)=' <<<"$web_environment" &&
  fail "the web process inherited what kept the drivers out of the program: $(grep -E '^(GDK_GL|__EGL)' <<<"$web_environment")"
grep -qx 'JSC_useJIT=0' <<<"$web_environment" || fail "the web process runs JavaScriptCore with its JIT"
e2e_quit ctrl+q "the normal start"

# ---------- 2. a first page that fails ----------

# The window shows only once the page has loaded. The web process is killed once it has set up
# its EGL display, which it does before it loads the page: killed earlier, while WebKit is still
# handing it its first messages, it takes the program down with it (WebKit's own fatal error).
# Should the page have loaded all the same (a fast machine), the start is tried again.
for attempt in 1 2 3; do
  e2e_start "program-fallback-$attempt" "$program"
  program_pid=$started_pid
  first_web_pid=
  for _ in $(seq 1200); do
    first_web_pid=$(web_processes "$program_pid" | head -n1)
    [[ -n $first_web_pid ]] && grep -q 'libEGL_[A-Za-z0-9]*\.so' "/proc/$first_web_pid/maps" 2>/dev/null && break
    first_web_pid=
    sleep 0.025
  done
  [[ -n $first_web_pid ]] || fail "no web process with its EGL driver within 30 s"
  window=$(xdotool search --onlyvisible --name '^Nodvane$' 2>/dev/null | head -n1)
  kill -KILL "$first_web_pid"
  [[ -z $window ]] && break
  e2e_quit ctrl+q "a start whose page loaded before its web process was killed"
  ((attempt < 3)) || fail "the page loaded before its web process could be killed, three times"
done
# The same process starts again (exec), marked, and this time keeps its drivers.
e2e_poll 60 grep -qx 'NODVANE_GPU_DRIVERS_IN_REACH=1' "/proc/$program_pid/environ" ||
  fail "the program did not start again after its first page failed"
e2e_wait_for_window "$program_pid"
e2e_focus_window
shot fallback-start
(($(identify -format '%k' "$shots/fallback-start.png") > 16)) ||
  fail "the page did not show after the fallback (see $shots/fallback-start.png)"
grep -qE 'lib(GLX|EGL)_' < <(gpu_drivers_of "$program_pid") ||
  fail "after the fallback the program process still keeps the drivers out"
e2e_quit ctrl+q "the start after the fallback"

echo "PASS: no GPU driver in the program process (EGL loader libglvnd's: $glvnd), the web process keeps its own, and a failed first page falls back"
