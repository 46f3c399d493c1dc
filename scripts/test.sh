#!/usr/bin/env bash
# Builds everything and runs every test. Installs the Debian packages it needs first (with sudo
# when not root). Extra arguments go to CMake's configure step, e.g. -DORMALIN_SANITIZE=thread.
# BUILD_DIR picks the build folder (default: build).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
build=${BUILD_DIR:-$here/build}
cmake -S "$here" -B "$build" -G Ninja "$@"
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" ${CTEST_ARGS:-}
