#!/usr/bin/env bash
# Builds every tests/fuzz/<target>_fuzz.cpp with clang (libFuzzer, ASan, UBSan)
# and runs each for the given number of seconds from its seeds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
build=${VELNORA_FUZZ_BUILD_DIR:-$root/build-fuzz}
shopt -s nullglob
targets=()
for source in "$root"/tests/fuzz/*_fuzz.cpp; do targets+=("$(basename "$source" .cpp)"); done
[[ ${#targets[@]} -gt 0 ]] || exit 0

CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELNORA_FUZZ=ON -DVELNORA_SANITIZE=address,undefined -DVELNORA_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
for target in "${targets[@]}"; do
  corpus=$(mktemp -d)
  seeds="$root/tests/fuzz/seeds/${target%_fuzz}"
  echo "fuzz: $target for ${seconds}s"
  "$build/tests/$target" -max_total_time="$seconds" -print_final_stats=1 "$corpus" \
    $( [[ -d $seeds ]] && echo "$seeds" ) 2>&1 | tail -n 3
  status=${PIPESTATUS[0]}
  rm -rf "$corpus"
  [[ $status -eq 0 ]] || { echo "fuzz: $target failed"; exit 1; }
done
