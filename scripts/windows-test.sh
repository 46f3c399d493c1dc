#!/usr/bin/env bash
# Cross-builds the libraries and their tests for Windows with MinGW-w64 and runs the tests under
# Wine, against its CryptoAPI and registry, in a fresh Wine prefix that is thrown away afterwards.
# That is all it does by default, and all CI runs: no Qt is needed.
# With --program (or ORMALIN_WINDOWS_PROGRAM=1) the whole program is built too for x86-64, window
# and Inspector, against a Qt that scripts/windows-qt.sh builds from Debian's source (once: it is
# cached, but a first build takes about 45 minutes on 2 cores), its tests run under Wine with Qt's
# own Windows platform plugin on an X display (a private Xvfb when none is set), and the build
# folder gets ormalin-demo-windows-x86_64.zip: the program with its DLLs and a read-me.
# Installs what it needs first (with sudo when not root).
#   scripts/windows-test.sh [--program] [x86_64|i686|all]   (default: all; i686 needs i386 Wine)
# BUILD_DIR picks the build folders' stem (default: build-windows, giving build-windows-x86_64 and
# build-windows-i686); extra arguments after the target go to CMake.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
program=${ORMALIN_WINDOWS_PROGRAM:-0}
[ "$program" = 0 ] || program=1
if [ "${1:-}" = --program ]; then
  program=1
  shift
fi
target=${1:-all}
[ $# -gt 0 ] && shift
case "$target" in
  x86_64) arches=(x86_64) ;;
  i686) arches=(i686) ;;
  all) arches=(x86_64 i686) ;;
  *) echo "usage: scripts/windows-test.sh [--program] [x86_64|i686|all] [cmake arguments]" >&2; exit 2 ;;
esac

packages=(cmake ninja-build googletest libgcrypt-mingw-w64-dev)
for arch in "${arches[@]}"; do
  packages+=("g++-mingw-w64-${arch//_/-}-posix" "binutils-mingw-w64-${arch//_/-}")
  [ "$arch" = x86_64 ] && [ "$program" = 1 ] && packages+=(xvfb x11-utils openbox zip)
  if [ "$arch" = x86_64 ]; then packages+=(wine64); else packages+=(wine32:i386); fi
done
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null || ! sudo -n true 2>/dev/null; then
      echo "Missing packages: ${missing[*]}" >&2
      echo "An administrator can install them with:" >&2
      [[ " ${missing[*]} " == *":i386 "* ]] && echo "  dpkg --add-architecture i386 && apt-get update" >&2
      echo "  apt-get install ${missing[*]}" >&2
      exit 1
    fi
    sudo="sudo"
  fi
  if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
  fi
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

# Wine keeps no RNG seed: the registry seed's test reads this 80-byte value from the system's
# registry, as the program does on Windows.
seed=$(od -An -tx1 -N80 /dev/urandom | tr -s ' \n' ',' | sed 's/^,//; s/,$//')
export ORMALIN_WINDOWS_SEED="$seed" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

prefix=""
xvfb=""
wm=""
cleanup() {
  if [ -n "$prefix" ]; then
    WINEPREFIX="$prefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
    rm -rf "$prefix"
  fi
}
trap 'cleanup; for p in $wm $xvfb; do kill "$p" 2>/dev/null || true; done' EXIT

# The window's tests need an X display for Wine: the caller's, or a private one with a window
# manager, as a desktop has (boxes are placed and activated by it).
need_display() {
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then return; fi
  local fifo number
  fifo=$(mktemp -u "${TMPDIR:-/tmp}/ormalin-xvfb.XXXXXX")
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  xvfb=$!
  read -r number <"$fifo"
  rm -f "$fifo"
  export DISPLAY=":$number"
  openbox >/dev/null 2>&1 &
  wm=$!
}

for arch in "${arches[@]}"; do
  echo "=== Windows $arch under Wine ==="
  build=${BUILD_DIR:-$here/build-windows}-$arch
  gui=(-DORMALIN_BUILD_GUI=OFF)
  dlls="Z:/usr/$arch-w64-mingw32/bin"
  if [ "$arch" = x86_64 ] && [ "$program" = 1 ]; then
    qt=$("$here/scripts/windows-qt.sh")
    gui=(-DORMALIN_BUILD_GUI=ON -DORMALIN_QT_PREFIX="$qt")
    dlls="Z:$qt/bin;$dlls"
    export QT_PLUGIN_PATH="Z:$qt/plugins"
    need_display
  fi
  # The tests find the DLLs of Qt and libgcrypt where they were installed.
  export WINEPATH="$dlls"
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-$arch.cmake" \
    -DORMALIN_WERROR=ON "${gui[@]}" "$@"
  cmake --build "$build" -j "$(nproc)"

  # A throwaway prefix for each: nothing of an earlier run, or of the user's own Wine, is seen.
  cleanup
  prefix=$(mktemp -d "${TMPDIR:-/tmp}/ormalin-wine.XXXXXX")
  export WINEPREFIX="$prefix"
  if [ "$arch" = x86_64 ]; then wine=/usr/lib/wine/wine64; else wine=/usr/lib/wine/wine; fi
  [ "$arch" = i686 ] && export WINEARCH=win32 || unset WINEARCH
  "$wine" wineboot --init >/dev/null 2>&1 || true
  printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Cryptography\\RNG]\r\n"Seed"=hex:%s\r\n' \
    "$seed" > "$prefix/seed.reg"
  "$wine" regedit /S "Z:$prefix/seed.reg" >/dev/null 2>&1
  ctest --test-dir "$build" --output-on-failure -j "$(nproc)" ${CTEST_ARGS:-}
  if [ "$arch" = x86_64 ] && [ "$program" = 1 ]; then
    cmake --build "$build" --target windows-zip
  fi
done
