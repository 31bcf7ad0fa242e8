#!/usr/bin/env bash
# Builds the MTR and flow engines and their tests with ThreadSanitizer, runs
# the MTR engine on a private route of namespaces (needs root) and the flow
# engine's capture-to-consumer hand-over, each for a bounded time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELNORA_TSAN_BUILD_DIR:-$root/build-tsan}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELNORA_SANITIZE=thread \
  -DVELNORA_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target mtr_tests flow_tests
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1"
timeout 300 "$build/tests/mtr_tests" \
  --gtest_filter='MtrRoute.EveryProtocolReachesTheTargetHopByHop:MtrRoute.ClearDuringARunProbesEveryTtlAgain:MtrRoute.DuplicatedAnswersCountOnce:MtrRoute.TcpStopsPromptlyWithAnUnresolvableNextHop'
timeout 300 "$build/tests/flow_tests" --gtest_filter='FlowCore.*'
