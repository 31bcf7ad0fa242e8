#!/usr/bin/env bash
# Builds the MTR engine and its tests with ThreadSanitizer and runs the engine
# on a private route of namespaces (needs root) for a bounded time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELNORA_TSAN_BUILD_DIR:-$root/build-tsan}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELNORA_SANITIZE=thread \
  -DVELNORA_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target mtr_tests
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1"
timeout 300 "$build/tests/mtr_tests" \
  --gtest_filter='MtrRoute.EveryProtocolReachesTheTargetHopByHop:MtrRoute.ClearDuringARunProbesEveryTtlAgain:MtrRoute.DuplicatedAnswersCountOnce'
