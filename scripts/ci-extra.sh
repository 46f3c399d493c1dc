#!/usr/bin/env bash
# The threaded tests once more under ThreadSanitizer (without the window: Qt itself is not
# instrumented, so its own threads would only give false reports), the fuzz smoke, and the suite
# built with clang.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
echo "=== ThreadSanitizer (tests labelled threads) ==="
BUILD_DIR=$here/build-tsan CTEST_ARGS="-L threads" "$here/scripts/test.sh" \
  -DORMALIN_SANITIZE=thread -DORMALIN_BUILD_GUI=OFF -DCMAKE_BUILD_TYPE=Debug

# Every fuzz target on its seed corpus, then 60 s each (as many at once as there are cores).
echo "=== Fuzzing (corpus replay, 60 s a target) ==="
BUILD_DIR=$here/build-fuzz "$here/scripts/fuzz.sh" 60

# The second compiler of the machine, warnings as errors, with the whole suite.
echo "=== clang ==="
CC=clang-14 CXX=clang++-14 BUILD_DIR=$here/build-clang "$here/scripts/test.sh"
