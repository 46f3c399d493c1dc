#!/usr/bin/env bash
# Cross-builds the libraries and their tests for 64-bit Windows with MinGW-w64 and runs the tests
# under Wine, against its CryptoAPI and registry, in a fresh Wine prefix that is thrown away
# afterwards. Installs what it needs first (with sudo when not root).
# BUILD_DIR picks the build folder (default: build-windows); extra arguments go to CMake.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
packages=(cmake ninja-build g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64 wine
          googletest)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "Missing packages: ${missing[*]}" >&2
      echo "An administrator can install them with: apt-get install ${missing[*]}" >&2
      exit 1
    fi
    sudo="sudo"
  fi
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

build=${BUILD_DIR:-$here/build-windows}
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-x86_64.cmake" \
  -DORMALIN_WERROR=ON "$@"
cmake --build "$build" -j "$(nproc)"

# A throwaway prefix: nothing of an earlier run, or of the user's own Wine, is seen.
prefix=$(mktemp -d "${TMPDIR:-/tmp}/ormalin-wine.XXXXXX")
cleanup() {
  WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
  rm -rf "$prefix"
}
trap cleanup EXIT
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
"$wine" wineboot --init >/dev/null 2>&1 || true

# Wine keeps no RNG seed: the registry seed's test reads this 80-byte value from the system's
# registry, as the program does on Windows.
seed=$(od -An -tx1 -N80 /dev/urandom | tr -s ' \n' ',' | sed 's/^,//; s/,$//')
printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Cryptography\\RNG]\r\n"Seed"=hex:%s\r\n' \
  "$seed" > "$prefix/seed.reg"
"$wine" regedit /S 'Z:'"$prefix"'/seed.reg' >/dev/null 2>&1
export ORMALIN_WINDOWS_SEED="$seed"

ctest --test-dir "$build" --output-on-failure -j "$(nproc)" ${CTEST_ARGS:-}
