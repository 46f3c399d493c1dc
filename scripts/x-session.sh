# Sourced by the scripts that drive the program as a user would (screenshots.sh,
# measure-entropy.sh): a virtual X server on a display number nobody uses, from $1 up, with a
# window manager, and the program started there with the Inspector open, in a state folder of its
# own under $work (so its default hive never goes into the user's). Sets DISPLAY, $main and
# $inspector (the two windows), and stops everything it started when the calling script ends.
# SCREEN_SIZE sets the screen's size (default 1600x1000; 1024x768 for a small screen).
# Needs $work (a folder of the caller's, removed on the way out) and $program.
start_x_session() {
  local number=$1
  while [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ]; do
    number=$((number + 1))
  done
  export DISPLAY=":$number"
  session_pids=()
  trap stop_x_session EXIT

  Xvfb "$DISPLAY" -screen 0 "${SCREEN_SIZE:-1600x1000}x24" -noreset -nolisten tcp >"$work/xvfb.log" 2>&1 &
  session_pids+=($!)
  for _ in $(seq 50); do
    xdotool getdisplaygeometry >/dev/null 2>&1 && break
    sleep 0.1
  done
  openbox >"$work/openbox.log" 2>&1 &
  session_pids+=($!)
  sleep 1

  XDG_STATE_HOME="$work/state" QT_QPA_PLATFORM=xcb "$program" --inspect >"$work/program.log" 2>&1 &
  session_pids+=($!)
  main=$(xdotool search --sync --onlyvisible --limit 1 --name '^Ormalin Demo$')
  inspector=$(xdotool search --sync --onlyvisible --limit 1 --name '^Ormalin Inspector')
  sleep 1
}

stop_x_session() {
  for pid in "${session_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$work"
}

# Types the keys into the window, brought to the front first.
keys() {
  local window=$1
  shift
  xdotool windowactivate --sync "$window" >/dev/null 2>&1 || xdotool windowfocus --sync "$window"
  xdotool key --clearmodifiers --delay 60 "$@"
}
