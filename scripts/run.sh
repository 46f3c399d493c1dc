#!/usr/bin/env bash
# Installs the Debian packages the program needs (with sudo when not root), builds it and starts
# it. Extra arguments go to CMake's configure step. BUILD_DIR picks the build folder (default:
# build).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
build=${BUILD_DIR:-$here/build}
cmake -S "$here" -B "$build" -G Ninja "$@"
cmake --build "$build" -j "$(nproc)" --target ormalin-demo
exec "$build/app/ormalin-demo"
