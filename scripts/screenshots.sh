#!/usr/bin/env bash
# Makes the README's pictures: builds the program, starts it with the Inspector open on a virtual
# X server with a window manager, drives it from the keyboard as a user would (a key pair made,
# a text encrypted, each Inspector page in turn) and photographs each window into
# docs/screenshots/. Run it again whenever a window changes; the pictures are never made by hand.
#   scripts/screenshots.sh [extra CMake configure arguments]
# BUILD_DIR picks the build folder (default: build); SCREENSHOT_DISPLAY the first X display number
# to try (default: 90); SCREEN_SIZE the screen (default 1600x1000) and SCREENSHOT_DIR where the
# pictures go (default docs/screenshots), e.g. SCREEN_SIZE=1024x768 SCREENSHOT_DIR=/tmp/small.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh" --screenshots
build=${BUILD_DIR:-$here/build}
out=${SCREENSHOT_DIR:-$here/docs/screenshots}
cmake -S "$here" -B "$build" -G Ninja "$@" >/dev/null
cmake --build "$build" -j "$(nproc)" --target ormalin-demo

work=${TMPDIR:-/tmp}/ormalin-demo-screenshots
rm -rf "$work"
mkdir -p "$work"
program=$build/app/ormalin-demo
. "$here/scripts/x-session.sh"
start_x_session "${SCREENSHOT_DISPLAY:-90}"

# Saves the window with its frame, as the screen shows it, as <name>.png in $out.
shoot() {
  local window=$1 name=$2 x y width height left right top bottom
  sleep 0.7
  x=$(xwininfo -id "$window" | awk '/Absolute upper-left X/ {print $4}')
  y=$(xwininfo -id "$window" | awk '/Absolute upper-left Y/ {print $4}')
  width=$(xwininfo -id "$window" | awk '/Width:/ {print $2}')
  height=$(xwininfo -id "$window" | awk '/Height:/ {print $2}')
  IFS=', ' read -r left right top bottom < <(xprop -id "$window" _NET_FRAME_EXTENTS |
    sed 's/.*= //')
  import -window root -crop "$((width + left + right))x$((height + top + bottom))+$((x - left))+$((y - top))" \
    +repage "$out/$name.png"
  echo "wrote $out/$name.png"
}

# Puts the focus into the box whose middle is at x, y of the window's client area; from there
# Tab walks the page's controls in their order.
focus_box() {
  xdotool mousemove --window "$1" "$2" "$3" click 1
  sleep 0.3
}

mkdir -p "$out"
# Two lines of ISAAC output, for the Seed page to count. The window opens on its Entropy page;
# Ctrl+Tab goes to the next page, as in any tab control, and from the PRNG page's own tab bar
# Right picks its "Isaac" page, whose list and button follow.
keys "$main" ctrl+Tab Tab Right Tab Tab space space

# The main window on its Hash page: a click on that tab.
focus_box "$main" 25 12
shoot "$main" main-window

# A line with an accented letter and one that Windows-1252 lacks, for the Bytes page to show.
focus_box "$main" 250 90
keys "$main" ctrl+End Return
xdotool type --delay 60 "café, Łódź"

# The RSA page: a new key pair, the sample text encrypted for it and decrypted again, for the
# Key page to show. From the plain text box Tab reaches KeyGen, Encrypt, then (past the two key
# boxes) Decrypt.
keys "$main" ctrl+Tab
focus_box "$main" 250 40
keys "$main" Tab space Tab space Tab Tab Tab space
shoot "$main" main-window-rsa

# Keystrokes for the entropy pool, typed into the Entropy page's box (the page after RSA), so that
# the Entropy page has samples of both sources to measure.
keys "$main" ctrl+Tab
focus_box "$main" 250 160
xdotool type --delay 30 "$(printf 'measured, not counted %.0s' $(seq 12))"

# Mouse movement for the entropy pool: a few seconds of moves along both axes, as a hand makes.
for i in $(seq 400); do
  xdotool mousemove $((300 + (i * 37) % 900)) $((300 + (i * 53) % 600))
  sleep 0.02
done

# The Inspector's pages, left to right; the Calls page first, as it opens. On the Oracle lab page
# Alt+R runs the attack on the block just encrypted, against the platform's own CryptDecrypt, and
# the picture shows it at work; it goes on while the later pages are photographed. On the Timing
# page Alt+R measures the table-driven AES a million times (about a second), and the picture
# shows its |t| against the measurements and its verdict. The Entropy
# page assesses its samples once it is in front: a moment for that, then its measurement, scrolled
# into view, is what the picture shows.
for page in calls key padding oracle-lab timing entropy bytes seed; do
  if [ "$page" = oracle-lab ]; then
    keys "$inspector" alt+r
    sleep 1.5
  fi
  if [ "$page" = timing ]; then
    keys "$inspector" alt+r
    sleep 4
  fi
  if [ "$page" = entropy ]; then
    sleep 4
    xdotool mousemove --window "$inspector" 300 300
    for _ in $(seq 4); do xdotool click 5; done
  fi
  shoot "$inspector" "$page-page"
  keys "$inspector" ctrl+Tab
done

# The Generators page after its draw of a megabyte from each generator: a click on its button,
# the first below the title.
focus_box "$inspector" 85 69
sleep 4
shoot "$inspector" generators-page
