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
  log=$(mktemp)
  seeds="$root/tests/fuzz/seeds/${target%_fuzz}"
  args=(-max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$build/" "$corpus")
  [[ -d $seeds ]] && args+=("$seeds")
  echo "fuzz: $target for ${seconds}s"
  status=0
  "$build/tests/$target" "${args[@]}" >"$log" 2>&1 || status=$?
  if [[ $status -ne 0 ]]; then
    tail -n 40 "$log"
    echo "fuzz: $target failed (status $status); the input is in $build/"
    exit 1
  fi
  grep -E '^stat::(number_of_executed_units|new_units_added)' "$log" || true
  rm -rf "$corpus" "$log"
done
