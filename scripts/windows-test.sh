#!/usr/bin/env bash
# Cross-builds the libraries and their tests for Windows with MinGW-w64 and runs the tests under
# Wine, against its CryptoAPI and registry, in a fresh Wine prefix that is thrown away afterwards.
# Installs what it needs first (with sudo when not root).
#   scripts/windows-test.sh [x86_64|i686|all]    (default: all; i686 needs Debian's i386 Wine)
# BUILD_DIR picks the build folders' stem (default: build-windows, giving build-windows-x86_64 and
# build-windows-i686); extra arguments after the target go to CMake.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
target=${1:-all}
[ $# -gt 0 ] && shift
case "$target" in
  x86_64) arches=(x86_64) ;;
  i686) arches=(i686) ;;
  all) arches=(x86_64 i686) ;;
  *) echo "usage: scripts/windows-test.sh [x86_64|i686|all] [cmake arguments]" >&2; exit 2 ;;
esac

packages=(cmake ninja-build googletest)
for arch in "${arches[@]}"; do
  packages+=("g++-mingw-w64-${arch//_/-}-posix" "binutils-mingw-w64-${arch//_/-}")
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
cleanup() {
  if [ -n "$prefix" ]; then
    WINEPREFIX="$prefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
    rm -rf "$prefix"
  fi
}
trap cleanup EXIT

for arch in "${arches[@]}"; do
  echo "=== Windows $arch under Wine ==="
  build=${BUILD_DIR:-$here/build-windows}-$arch
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-$arch.cmake" \
    -DORMALIN_WERROR=ON "$@"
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
done
