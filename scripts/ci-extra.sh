#!/usr/bin/env bash
# The threaded tests once more under ThreadSanitizer (without the window: Qt itself is not
# instrumented, so its own threads would only give false reports).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
echo "=== ThreadSanitizer (tests labelled threads) ==="
BUILD_DIR=$here/build-tsan CTEST_ARGS="-L threads" "$here/scripts/test.sh" \
  -DORMALIN_SANITIZE=thread -DORMALIN_BUILD_GUI=OFF -DCMAKE_BUILD_TYPE=Debug
