#!/usr/bin/env bash
# Builds everything, warnings as errors, and runs every test. Installs the Debian packages it needs
# first (or says which are missing). Extra arguments go to CMake's configure step, e.g.
# -DORMALIN_SANITIZE=thread or -DCMAKE_BUILD_TYPE=Release. BUILD_DIR picks the build folder
# (default: build).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
build=${BUILD_DIR:-$here/build}
cmake -S "$here" -B "$build" -G Ninja -DORMALIN_WERROR=ON "$@"
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" ${CTEST_ARGS:-}
