#!/usr/bin/env bash
# Builds the MTR, flow and WAN engines and their tests with ThreadSanitizer, runs
# the MTR engine on a private route of namespaces (needs root) and the flow
# engine's capture-to-consumer hand-over and its frame feed, the WAN diagnosis
# runner, the health monitor, a capture through the capture helper and the
# analysis snapshot, each for a bounded time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELNORA_TSAN_BUILD_DIR:-$root/build-tsan}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELNORA_SANITIZE=thread \
  -DVELNORA_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target mtr_tests flow_tests
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1"
timeout 300 "$build/tests/mtr_tests" \
  --gtest_filter='MtrRoute.EveryProtocolReachesTheTargetHopByHop:MtrRoute.ClearDuringARunProbesEveryTtlAgain:MtrRoute.DuplicatedAnswersCountOnce:MtrRoute.TcpStopsPromptlyWithAnUnresolvableNextHop'
timeout 300 "$build/tests/flow_tests" --gtest_filter='FlowCore.*:FlowFeedTest.*'
# The WAN diagnosis runner: its worker thread, the record the tab reads, Stop.
cmake --build "$build" -j"$(nproc)" --target wan_tests
timeout 300 "$build/tests/wan_tests" --gtest_filter='WebServer.Runner*:WebServer.StopEndsAFetchAtOnce'
# The health monitor: its thread publishing while another takes snapshots, and Stop.
cmake --build "$build" -j"$(nproc)" --target health_tests
timeout 300 "$build/tests/health_tests" --gtest_filter='GatewayEcho.StopReturnsWithinOnePassWhileSnapshotsAreTaken'
# The capture session reading the helper's stream while another thread hands it frames to inject.
cmake --build "$build" -j"$(nproc)" --target capture_tests velnora-connect-capture
timeout 300 "$build/tests/capture_tests" --gtest_filter='CaptureHelper.CapturesAndInjectsOnAVethPairHoldingNoRight'
# The analysis snapshot: every engine copied, one lock at a time, while the MTR and health threads run.
cmake --build "$build" -j"$(nproc)" --target analysis_tests
timeout 300 "$build/tests/analysis_tests" --gtest_filter='EnginesSnapshot.*'
