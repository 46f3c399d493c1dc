#!/usr/bin/env bash
# What the Entropy page's figures measure when no hand is involved: starts the program with the
# Inspector on its Entropy page on a virtual X server with a window manager, moves the cursor with
# xdotool in a fixed pattern (a step every 10 ms along a fixed path) while xdotool types keys into
# the Entropy page's box at a fixed rate, then saves both sources' samples and assessments through
# the page's own buttons, as a user would, and assesses the samples again with
# `ormalin-demo --assess --json` and, when it is built, NIST's ea_non_iid
# (/work/shared/tools/ea90b/build.sh builds it; EA_NON_IID names another one).
#   scripts/measure-entropy.sh [seconds of input, default 150]
# BUILD_DIR picks the build folder (default: build); OUT the folder for the samples and figures
# (default: BUILD_DIR/entropy-measurement); XVFB_DISPLAY the first display number tried (90).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-150}
"$here/scripts/install-deps.sh" --screenshots
build=${BUILD_DIR:-$here/build}
out=${OUT:-$build/entropy-measurement}
cmake -S "$here" -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j "$(nproc)" --target ormalin-demo
program=$build/app/ormalin-demo
ea=${EA_NON_IID:-/tmp/ea90b/cpp/ea_non_iid}

work=$(mktemp -d "${TMPDIR:-/tmp}/ormalin-measure.XXXXXX")
rm -rf "$out"
mkdir -p "$out"
. "$here/scripts/x-session.sh"
start_x_session "${XVFB_DISPLAY:-90}"

# The Inspector opens on its Calls page; the Entropy page is the sixth (after Key, Padding,
# Oracle lab and Timing). It must be in front for the page to assess anything.
keys "$inspector" ctrl+Tab ctrl+Tab ctrl+Tab ctrl+Tab ctrl+Tab
# The main window opens on its Entropy page: a click into its box, where the keys go.
xdotool windowactivate --sync "$main" mousemove --window "$main" 250 160 click 1
sleep 0.5

# The cursor: a step every 10 ms along a fixed path over the screen, both axes changing at every
# step (the collector takes a nibble only when both do). The same path on every run.
steps=$((seconds * 100))
(
  for ((i = 0; i < steps; i++)); do
    echo "mousemove $((100 + (i * 13) % 1300)) $((100 + (i * 7) % 700))"
    echo "sleep 0.01"
  done
) >"$work/path.xdo"
xdotool "$work/path.xdo" >"$work/mover.log" 2>&1 &
mover=$!
session_pids+=($mover)
# The keys: one every 25 ms, the same text over and over, into the main window's box.
presses=$((seconds * 40))
text=$(printf 'the quick brown fox jumps over the lazy dog %.0s' $(seq $((presses / 44 + 1))))
text=${text:0:presses}
xdotool type --window "$main" --delay 25 "$text" || xdotool type --delay 25 "$text"
wait "$mover" || true

# The page assesses a source at most every 3 s (and each run takes its time): wait for the run
# that covers the last samples.
sleep 10

# Saves through the page's buttons, by their mnemonics, and the file dialog each opens.
save() {
  local key=$1 title=$2 file=$3
  keys "$inspector" "alt+$key"
  local dialog
  dialog=$(xdotool search --sync --onlyvisible --limit 1 --name "^$title")
  xdotool windowactivate --sync "$dialog" >/dev/null 2>&1 || true
  sleep 0.5
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 5 "$file"
  xdotool key Return
  for _ in $(seq 50); do
    [ -s "$file" ] && return 0
    sleep 0.1
  done
  echo "measure-entropy.sh: the page saved no $file" >&2
  return 1
}
save s "Mouse: save samples" "$out/mouse.bin"
save a "Mouse: save assessment" "$out/mouse-page.json"
save k "Keystrokes: save samples" "$out/keystrokes.bin"
save m "Keystrokes: save assessment" "$out/keystrokes-page.json"

for source in mouse keystrokes; do
  "$program" --assess "$out/$source.bin" --json >"$out/$source.json"
  if cmp -s "$out/$source.json" "$out/$source-page.json"; then same="the page's figures"; else
    same="NOT the page's figures"; fi
  initial=$(sed -n 's/.*"initial": \([^,}]*\).*/\1/p' "$out/$source.json")
  echo "$source: $(stat -c %s "$out/$source.bin") nibbles, initial estimate $initial bits a nibble" \
    "(ormalin-demo --assess: $same)"
  # The same number of random bytes, their low 4 bits: what ideal data of this length scores.
  head -c "$(stat -c %s "$out/$source.bin")" /dev/urandom >"$work/ideal.bin"
  ideal=$("$program" --assess "$work/ideal.bin" --json | sed -n 's/.*"initial": \([^,}]*\).*/\1/p')
  echo "  random 4-bit data of the same length (/dev/urandom): $ideal bits a nibble"
  if [ -x "$ea" ]; then
    "$ea" -i -a "$out/$source.bin" 4 >"$out/$source-ea_non_iid.txt" 2>&1 || true
    echo "  ea_non_iid -i -a $source.bin 4: $(grep -i 'min(H_original' "$out/$source-ea_non_iid.txt" |
      sed 's/^ *//')"
  fi
done
echo "samples and figures in $out"
