#!/usr/bin/env bash
# Measures the program in the states a user leaves it in all day, side by side on one private
# Xvfb (with openbox as window manager when it is installed, so that the window is really
# minimised), and prints one Markdown report: per state the CPU, the wake-ups (context switches of
# every thread) and the memory of the program and every process it started (WebKit's included),
# the time from exec to the window being mapped and to the page's first paint (median of several
# starts), the time from restoring the window, after its page was let go while minimised, to the
# new page in its place, and the spacing of the key presses that an independent X client saw
# meanwhile.
#
#   bench/bench.sh [PROGRAM]
#
# Without PROGRAM it builds build/nodvane first; the probes always come from the build folder.
# BENCH_SECONDS (default 20) is the measuring time per state, BENCH_STARTS (default 5) the number
# of timed starts, BENCH_BUILD_DIR (default build) the build folder.
#
# The figures are information, never a verdict: the script fails only when it cannot measure.
# The machine may be shared, so it also reports the load around the run; the CPU figures count
# only the program's own processes.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build}
seconds=${BENCH_SECONDS:-20}
starts=${BENCH_STARTS:-5}
settle=4 # seconds after a change of state before measuring it
release_wait=180 # seconds minimised within which the program must have let its page go
restore_watch=10 # seconds after the restore in which the window's redraws are timed
interval=5 # the press interval in the bench's settings: short, so that every state sees presses

# shellcheck source=scripts/lib/e2e.sh
source "$root/scripts/lib/e2e.sh"
e2e_fail_prefix="bench: "
die() { fail "$@"; }

# ---------- build ----------

if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S "$root" -B "$build" -G Ninja >/dev/null || die "cannot configure $build"
fi
targets=(nodvane_key_observer nodvane_x_probe nodvane_memory_probe)
[[ $# -eq 0 ]] && targets+=(nodvane)
cmake --build "$build" --target "${targets[@]}" >/dev/null || die "cannot build ${targets[*]}"
program=$(realpath "${1:-$build/nodvane}")
observer=$build/tests/e2e/nodvane_key_observer
probe=$build/bench/nodvane_x_probe
memory_probe=$build/bench/nodvane_memory_probe
[[ -x $program ]] || die "no program at $program"

# ---------- a private X server and home ----------

e2e_begin
# The server does not reset between clients: the program's key binding outlives those that come
# and go.
e2e_start_xvfb
# A window manager, when there is one, minimises (iconifies) as a desktop does; without one the
# window is unmapped instead, which GTK reports as withdrawn.
window_manager=none
if command -v openbox >/dev/null; then
  e2e_start openbox openbox --sm-disable
  openbox_pid=$started_pid
  window_manager=openbox
  sleep 1
fi
# A bus of its own: on a desktop session bus the program would hand over to a running Nodvane.
e2e_start_session_bus

# Every day on with an all-day window (start equal to end), so "on" always means Active.
write_settings() { e2e_write_settings enabled="$1" interval="$interval"; } # true|false

# ---------- measuring ----------

# The process and all its descendants, one pid a line.
process_tree() {
  ps -e -o pid=,ppid= | awk -v root="$1" '
    { parent[$1] = $2 }
    END {
      tree[root] = 1; print root
      do {
        added = 0
        for (p in parent) if (!(p in tree) && (parent[p] in tree)) { tree[p] = 1; print p; added = 1 }
      } while (added)
    }'
}

# "pid name ticks" for each pid given, with ticks = user + system time in clock ticks.
cpu_ticks() {
  local pid stat rest
  for pid in "$@"; do
    stat=$(cat "/proc/$pid/stat" 2>/dev/null) || continue
    rest=${stat##*) } # the fields after the command name, which may hold blanks
    read -r -a fields <<<"$rest"
    echo "$pid $(process_name "$pid") $((fields[11] + fields[12]))"
  done
}

# A short name for a process of the program's tree. The program is the tree's root, whatever its
# file is called.
process_name() {
  local name
  if [[ $1 == "${program_pid:-}" ]]; then
    echo program
    return
  fi
  name=$(cat "/proc/$1/comm" 2>/dev/null) || name=gone
  case $name in
    WebKitWebProces*) echo web ;;
    WebKitNetworkPr*) echo network ;;
    nodvane) echo program ;;
    *) echo "$name" ;;
  esac
}

# "tid switches" for every thread of each pid given: its voluntary and involuntary context
# switches, each one a time the thread woke up or was woken.
context_switches() {
  local pid task
  for pid in "$@"; do
    for task in /proc/"$pid"/task/*; do
      awk -v tid="${task##*/}" '/^(non)?voluntary_ctxt_switches/ { n += $2 } END { print tid, n + 0 }' \
        "$task/status" 2>/dev/null
    done
  done
}

machine_busy_ticks() { awk '/^cpu / { print $2 + $3 + $4 + $7 + $8; exit }' /proc/stat; }

now_ns() { date +%s%N; }

# measure STATE: over $seconds, the CPU of the program's tree (and, apart, of the X server and
# of the whole machine), the wake-ups of its threads and what the program drew into its window,
# as one table row; its memory at the end as a row of $work/memory_rows.
measure() {
  local state=$1 pids before after start end busy_before busy_after switches_before switches_after
  mapfile -t pids < <(process_tree "$program_pid")
  "$probe" damage "$window" "$seconds" >"$work/damage" &
  before=$(cpu_ticks "${pids[@]}" "$xvfb_pid")
  switches_before=$(context_switches "${pids[@]}")
  busy_before=$(machine_busy_ticks)
  start=$(now_ns)
  sleep "$seconds"
  after=$(cpu_ticks "${pids[@]}" "$xvfb_pid")
  switches_after=$(context_switches "${pids[@]}")
  busy_after=$(machine_busy_ticks)
  end=$(now_ns)
  wait $! || die "could not count what the program drew"
  read -r frames drawn box <"$work/damage"
  # Threads that began meanwhile count from zero; threads that ended are not seen at the end.
  wakeups=$(awk -v secs="$(((end - start) / 1000000))e-3" '
    NR == FNR { before[$1] = $2; next }
    { total += $2 - (($1 in before) ? before[$1] : 0) }
    END { printf "%.1f", total / secs }' <(echo "$switches_before") <(echo "$switches_after"))
  echo "| $state | $(measure_memory | awk '$1 == "total" { print $2 " | " $3 " | " $4 " | **" $5 "**" }') |" \
    >>"$work/memory_rows"
  awk -v state="$state" -v xvfb="$xvfb_pid" -v hz="$(getconf CLK_TCK)" -v wakeups="$wakeups" \
    -v secs="$(((end - start) / 1000000))e-3" -v busy=$((busy_after - busy_before)) \
    -v frames="$frames" -v drawn="$drawn" -v box="$box" '
    NR == FNR { before[$1] = $3; next }
    ($1 in before) {
      used = ($3 - before[$1]) / hz / secs * 100
      if ($1 == xvfb) x += used
      else {
        kind = ($2 == "program" || $2 == "web" || $2 == "network") ? $2 : "other"
        part[kind] += used; total += used
      }
    }
    END {
      printf "| %s | **%.1f** | %.1f | %.1f | %.1f | %.1f | %.1f | %.0f | **%s** | %s | %.0f | %s |\n",
        state, total, part["program"], part["web"], part["network"], part["other"], x,
        busy / hz / secs * 100, wakeups, frames, drawn / 1000, box
    }' <(echo "$before") <(echo "$after")
}

# The PSS among the program's own processes only (its size as if it ran alone: the kernel's PSS
# shrinks while other programs on the machine map the same libraries), in MB, one line:
# "total <program> <web> <network> <all of them>"; a process that is not running shows "–".
measure_memory() {
  local pid pids=()
  mapfile -t pids < <(process_tree "$program_pid")
  "$memory_probe" "${pids[@]}" | while read -r pid _ own; do
    echo "$(process_name "$pid") $own"
  done | awk '
    { own[$1] += $2; total += $2 }
    function mb(kind) { return (kind in own) ? sprintf("%.1f", own[kind] / 1024) : "–" }
    END { printf "total %s %s %s %.1f\n", mb("program"), mb("web"), mb("network"), total / 1024 }'
}

# ---------- the program ----------

window=
start_program() {
  e2e_start_program "$program"
  e2e_focus_window
}

# Quit, or a kill after ten seconds: the figures are taken, and how it ends is not measured here.
quit_program() {
  timeout 10 xdotool windowfocus --sync "$window" key ctrl+q 2>/dev/null
  e2e_wait_for_exit "$program_pid" 10 || e2e_stop "$program_pid"
  program_pid=
}

load_average() { cut -d' ' -f1-3 /proc/loadavg; }

# ---------- the run ----------

load_before=$(load_average)
cpu_rows=()

write_settings false
start_program
sleep "$settle"
cpu_rows+=("$(measure "switched off, window focused")")
quit_program

e2e_start_watcher "$work/events" "the key observer" "$observer" watch
observer_pid=$started_pid

write_settings true
start_program
sleep "$settle"
cpu_rows+=("$(measure "on and Active, window focused")")

# Another client's window takes the keyboard, as when the user works in another program.
xmessage -geometry 300x100+700+100 "another program" >/dev/null 2>&1 &
other_pid=$!
e2e_track "$other_pid"
other=
for _ in $(seq 100); do
  other=$(xdotool search --onlyvisible --name '^xmessage$' 2>/dev/null | head -n1)
  [[ -n $other ]] && break
  sleep 0.1
done
[[ -n $other ]] || die "the other window did not appear"
timeout 10 xdotool windowfocus --sync "$other" || die "could not focus the other window"
sleep "$settle"
cpu_rows+=("$(measure "on and Active, another window focused")")
e2e_stop "$other_pid"

minimise() {
  if [[ $window_manager == none ]]; then
    timeout 10 xdotool windowunmap --sync "$window"
  else
    timeout 10 xdotool windowminimize --sync "$window"
  fi
}
restore() {
  if [[ $window_manager == none ]]; then
    timeout 10 xdotool windowmap --sync "$window"
  else
    # While it waits, xdotool reports each look at _NET_ACTIVE_WINDOW before openbox has set it
    # ("XGetWindowProperty[_NET_ACTIVE_WINDOW] failed"); only a failed restore's words are shown.
    timeout 10 xdotool windowactivate --sync "$window" 2>"$work/restore.err" || {
      cat "$work/restore.err" >&2
      return 1
    }
  fi
}
# WebKit's web and network processes among the program's.
helpers_running() {
  local pid names=()
  for pid in $(process_tree "$program_pid"); do names+=("$(process_name "$pid")"); done
  [[ " ${names[*]} " == *" web "* || " ${names[*]} " == *" network "* ]]
}
minimised_at=$(now_ns)
minimise || die "could not minimise the window"
sleep "$settle"
cpu_rows+=("$(measure "on, window minimised ${settle}–$((settle + seconds)) s")")
# The program lets its page go after a minute minimised, once the page says it is idle.
e2e_poll "$release_wait" eval '! helpers_running' ||
  die "the page was not let go within $release_wait s of the minimise"
released=$((($(now_ns) - minimised_at) / 1000000000))
cpu_rows+=("$(measure "on, window minimised past the page's release (let go at ${released} s)")")

# The restore: the window's redraws that cover a third of it or more (its first drawing, with the
# picture of the page, and the new page taking the picture's place), timed from the restore.
window_pixels=$(xwininfo -id "$window" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w * h }')
"$probe" redraws "$window" "$restore_watch" $((window_pixels / 3)) >"$work/redraws" &
redraws_pid=$!
e2e_poll 10 grep -qx ready "$work/redraws" || die "the redraw probe did not start"
restored_at=$(($(now_ns) / 1000000))
restore || die "could not restore the window"
wait "$redraws_pid" || die "could not time the window's redraws"
restore_times=$(awk -v at="$restored_at" '$1 != "ready" { t[++n] = $1 - at }
  END { if (n == 0) print "none"; else printf "%d %d %d", t[1], t[n], n }' "$work/redraws")
e2e_focus_window
sleep "$settle"
cpu_rows+=("$(measure "on and Active, window restored and focused")")
quit_program

e2e_stop "$observer_pid"

# Press spacing: every F15 press followed by its release, every gap within the interval plus the
# presence loop's one-second tick.
presses=$(awk -v low=$((interval * 1000)) -v high=$((interval * 1000 + 1000)) '
  $3 != "F15" { next }
  $2 == "press" { if (down) doubled++; down = 1; if (n) { gap = $1 - last; if (gap < low || gap > high) off++
                    if (!min || gap < min) min = gap; if (gap > max) max = gap }
                  last = $1; n++ }
  $2 == "release" { if (!down) doubled++; down = 0 }
  END {
    if (n < 2) { printf "%d seen: too few to judge", n; exit }
    printf "%d seen, gaps %.2f–%.2f s, %s, %s", n, min / 1000, max / 1000,
      off ? off " outside " low / 1000 "–" high / 1000 " s" : "all within " low / 1000 "–" high / 1000 " s",
      doubled ? doubled " unpaired events" : "none lost or doubled"
  }' "$work/events")

# Timed starts in the main state, without a window manager: the probe finds the program's window
# among the root window's children, where a window manager's frame would stand in its place.
[[ $window_manager == openbox ]] && e2e_stop "$openbox_pid"
write_settings true
windows=()
paints=()
costs=()
for _ in $(seq "$starts"); do
  read -r mapped painted cost _ < <("$probe" start Nodvane 1 50 "$program" 2>"$work/probe-err") ||
    die "a timed start failed: $(cat "$work/probe-err")"
  windows+=("$mapped")
  paints+=("$painted")
  costs+=("$cost")
done
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
range() { printf '%s\n' "$@" | sort -n | awk 'NR == 1 { lo = $1 } { hi = $1 } END { print lo "–" hi }'; }

load_after=$(load_average)

restore_report() {
  if [[ $restore_times == none ]]; then
    echo "Restored: the window drew nothing as large as a third of itself within $restore_watch s."
    return
  fi
  read -r first last count <<<"$restore_times"
  echo "Restored after the page was let go: the window drawn ${first} ms after the restore (the picture of the page), the new page in its place ${last} ms after it (the last of $count redraws covering a third of the window within $restore_watch s)."
}

# ---------- the report ----------

cpu_model=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
memory_gib=$(awk '/^MemTotal/ { printf "%.0f", $2 / 1048576 }' /proc/meminfo)
webkit=$(pkg-config --modversion webkit2gtk-4.1 2>/dev/null || echo unknown)
cat <<EOF
Machine: $cpu_model, $(nproc) cores, $memory_gib GiB; $(uname -sr); WebKitGTK $webkit; Xvfb 1280x1024x24,
window manager: $window_manager (none for the timed starts). Load average $load_before before the run, $load_after after it.
$seconds s per state after $settle s to settle; presses every $interval s.

| state | CPU % of one core | program | web process | network process | other | X server | whole machine | wake-ups /s | frames drawn /s | kilopixels drawn /s | area drawn |
|---|---|---|---|---|---|---|---|---|---|---|---|
$(printf '%s\n' "${cpu_rows[@]}")

PSS in MB among the program's own processes (as if it ran alone), at the end of each state:

| state | program | web process | network process | total |
|---|---|---|---|---|
$(cat "$work/memory_rows")

| start (median of $starts, in ms) | median | range |
|---|---|---|
| exec to window mapped | $(median "${windows[@]}") | $(range "${windows[@]}") |
| exec to the page's first paint | $(median "${paints[@]}") | $(range "${paints[@]}") |
| CPU time of the program's processes until that paint | $(median "${costs[@]}") | $(range "${costs[@]}") |

$(restore_report)

Presses: $presses.
EOF
