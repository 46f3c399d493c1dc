#!/usr/bin/env bash
# Builds Qt (Core, Gui, Widgets, Test) for 64-bit Windows with MinGW-w64 from Debian's own qt6-base
# source, against Debian's host Qt tools, and prints the folder it is installed in. The build is
# kept in a cache folder outside the checkout, named by a key made of the source version, the
# configure options and the compiler's version, and reused while that key holds.
#   scripts/windows-qt.sh            prints the Qt prefix (building it first when not cached)
# ORMALIN_QT_CACHE picks the cache folder (default: ${XDG_CACHE_HOME:-~/.cache}/ormalin-demo).
# Qt is built shared, with its DLLs beside the program, so that a user can put another build of
# the same Qt in their place (LGPL); the C/C++ runtime is linked into each DLL.
# Progress goes to stderr; only the prefix goes to stdout.
set -euo pipefail
cache=${ORMALIN_QT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/ormalin-demo}
triplet=x86_64-w64-mingw32
log() { echo "windows-qt: $*" >&2; }

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
need=()
for p in dpkg-dev qt6-base-dev qt6-base-dev-tools cmake ninja-build g++-mingw-w64-x86-64-posix; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  $sudo apt-get -o DPkg::Lock::Timeout=300 update >&2
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=300 install -y \
    --no-install-recommends "${need[@]}" >&2
fi

# The host's Qt tools (moc, rcc, uic) and the target's Qt must be the same version: the source is
# the one of the host's own package.
version=$(dpkg-query -W -f='${Version}' qt6-base-dev)

# The source needs a deb-src line for the machine's own archive; one is added when apt has none.
if ! apt-cache showsrc qt6-base 2>/dev/null | grep -qx "Version: $version"; then
  uri=$(grep -rhs '^URIs:' /etc/apt/sources.list.d/*.sources | awk '/debian\/?$/ {print $2; exit}')
  suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
  [ -n "$uri" ] || uri=$(awk '$1 == "deb" && $2 ~ /debian\/?$/ {print $2; exit}' /etc/apt/sources.list 2>/dev/null)
  [ -n "$uri" ] || { log "no Debian archive found in apt's sources"; exit 1; }
  log "adding deb-src for $uri $suite"
  printf 'Types: deb-src\nURIs: %s\nSuites: %s %s-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
    "$uri" "$suite" "$suite" | $sudo tee /etc/apt/sources.list.d/ormalin-deb-src.sources >/dev/null
  $sudo apt-get -o DPkg::Lock::Timeout=300 update >&2
fi

# What the toolchain is: the C++ runtime linked into each Qt DLL, so that only Qt's own DLLs go
# beside the program.
toolchain=$(
  cat <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $triplet-gcc-posix)
set(CMAKE_CXX_COMPILER $triplet-g++-posix)
set(CMAKE_RC_COMPILER $triplet-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$triplet)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
EOF
)
# Core, Gui, Widgets and Test; no OpenGL, D-Bus, network, SQL or printing. Debian's source drops
# the tablet headers (wintab), hence no tablet events; its zstd patch wants a system zstd.
options=(-release -shared -xplatform win32-g++ -qt-host-path /usr
  -opengl no -no-dbus -no-feature-vulkan -no-feature-tabletevent -no-zstd -no-icu -no-freetype
  -no-feature-network -no-feature-sql -no-feature-printsupport -no-feature-concurrent
  -no-feature-xml -no-libjpeg -qt-zlib -qt-libpng -qt-pcre -qt-harfbuzz
  -nomake examples -nomake tests)
compiler=$($triplet-g++-posix --version | head -1)
key=$(printf '%s\n' "$version" "${options[*]}" "$compiler" "$toolchain" | sha256sum | cut -c1-12)
qtver=${version%%+*}
prefix=$cache/qt-mingw-$qtver-$key

if [ -f "$prefix/.complete" ]; then
  log "reusing $prefix"
  echo "$prefix"
  exit 0
fi

log "building Qt $version for $triplet into $prefix (key $key; options: ${options[*]})"
started=$(date +%s)
rm -rf "$prefix"
mkdir -p "$cache"
work=$(mktemp -d "$cache/qt-work.XXXXXX")
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get source --download-only "qt6-base=$version" >&2 2>&1 &&
  dpkg-source -x ./*.dsc src >/dev/null)
printf '%s\n' "$toolchain" >"$work/toolchain.cmake"
mkdir "$work/build"
(cd "$work/build" && ../src/configure -prefix "$prefix" "${options[@]}" -- -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" \
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake >&2)
configured=$(date +%s)
cmake --build "$work/build" --parallel "$(nproc)" >&2
cmake --install "$work/build" >&2
# Nothing of Qt may need the compiler's runtime DLLs, which do not go beside the program.
for dll in $(find "$prefix" -name '*.dll'); do
  if $triplet-objdump -p "$dll" | grep -qiE 'DLL Name: lib(stdc|gcc|winpthread)'; then
    log "$dll needs a runtime DLL"
    exit 1
  fi
done
printf '%s\n' "$version" "${options[*]}" "$compiler" >"$prefix/.complete"
log "configured in $((configured - started)) s, built and installed in $(($(date +%s) - configured)) s on $(nproc) cores"
echo "$prefix"
