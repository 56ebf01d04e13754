# shellcheck shell=bash
# Starts a private Xvfb on a display number it picks itself (so parallel runs never collide)
# and exports DISPLAY. Sets xvfb_pid; the caller stops the server.
# -noreset: by default an X server resets itself whenever its last client leaves, and a client
# whose connection is still being set up at that moment is dropped with it ("cannot open display").
# A short-lived tool (xdotool, xdpyinfo) ending just as the program connects did exactly that.
#   start_xvfb WORK_DIR [EXTRA XVFB ARGUMENTS...]
# Returns non-zero, with the server's log on standard error, when it does not come up.
start_xvfb() {
  local work=$1
  shift
  Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1280x1024x24 "$@" \
    3>"$work/xvfb-display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [[ -s $work/xvfb-display ]] && break
    sleep 0.1
  done
  if [[ ! -s $work/xvfb-display ]]; then
    echo "Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    return 1
  fi
  DISPLAY=":$(head -n1 "$work/xvfb-display")"
  export DISPLAY
}
