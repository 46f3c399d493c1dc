#!/usr/bin/env bash
# Builds the fuzz targets with clang, AddressSanitizer and UBSan, replays each target's seed
# corpus, then runs every target for SECONDS (default 60), at most nproc at once. New inputs go
# to a scratch corpus beside the build (FUZZ_WORK, default BUILD_DIR/corpus-work), never into the
# repository; findings (crash-*, leak-*, timeout-*) and logs go to FUZZ_LOGS (default
# BUILD_DIR/logs). SECONDS of 0 only replays the corpus. Exits non-zero on any finding.
#   scripts/fuzz.sh [SECONDS] [TARGET ...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
build=${BUILD_DIR:-$here/build-fuzz}
work=${FUZZ_WORK:-$build/corpus-work}
logs=${FUZZ_LOGS:-$build/logs}
jobs=${FUZZ_JOBS:-$(nproc)}

"$here/scripts/install-deps.sh"
CC=clang-14 CXX=clang++-14 cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORMALIN_FUZZ=ON -DORMALIN_SANITIZE=address,undefined -DORMALIN_WERROR=ON \
  -DORMALIN_BUILD_TESTS=OFF -DORMALIN_BUILD_BENCH=OFF
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in "$here"/fuzz/fuzz_*.cpp; do
    targets+=("$(basename "$source" .cpp)")
  done
fi
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

# Longest input worth mutating, per target: a blob of an 8192-bit key, a 128-byte block with
# its mode byte, a few Base64 lines or a hive of a few keys.
max_len() {
  case "$1" in
    fuzz_decrypt) echo 132 ;;
    fuzz_import_key) echo 1100 ;;
    *) echo 8192 ;;
  esac
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$here/tests/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen
mkdir -p "$logs" "$work"
failed=0

# Every seed, and every input the earlier runs kept, once (no mutation).
for t in "${targets[@]}"; do
  seeds=("$here/fuzz/corpus/$t")
  [ -d "$work/$t" ] && seeds+=("$work/$t")
  echo "=== $t: corpus replay ==="
  if ! (cd "$logs" && "$build/fuzz/$t" -runs=0 "${seeds[@]}" >"$logs/$t.replay.log" 2>&1); then
    echo "FAILED: $t on its corpus, see $logs/$t.replay.log"
    tail -n 30 "$logs/$t.replay.log"
    failed=1
  fi
done

if [ "$seconds" -gt 0 ]; then
  pids=()
  names=()
  wait_one() {
    local pid=${pids[0]} name=${names[0]}
    pids=("${pids[@]:1}")
    names=("${names[@]:1}")
    if wait "$pid"; then
      grep -E '^(Done|#[0-9]+ +DONE)' "$logs/$name.log" | tail -n 1 || true
      echo "$name: $(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$logs/$name.log" | tail -n 1)"
    else
      echo "FAILED: $name, see $logs/$name.log"
      tail -n 40 "$logs/$name.log"
      failed=1
    fi
  }
  for t in "${targets[@]}"; do
    [ ${#pids[@]} -lt "$jobs" ] || wait_one
    mkdir -p "$work/$t"
    echo "=== $t: ${seconds} s ==="
    (cd "$logs" && exec "$build/fuzz/$t" -max_total_time="$seconds" -max_len="$(max_len "$t")" \
      -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      "$work/$t" "$here/fuzz/corpus/$t") >"$logs/$t.log" 2>&1 &
    pids+=($!)
    names+=("$t")
  done
  while [ ${#pids[@]} -gt 0 ]; do
    wait_one
  done
fi
if [ "$failed" -ne 0 ]; then
  echo "fuzzing found faults; inputs are in $logs"
  exit 1
fi
echo "fuzzing: no findings"
