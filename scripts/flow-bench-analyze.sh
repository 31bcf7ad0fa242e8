#!/usr/bin/env bash
# velnora-connect analyze against tshark -z rtp,streams on one generated
# capture of 200 calls and 1,000,000 RTP packets (plus their SIP), timed in
# the same run. Usage: flow-bench-analyze.sh [PROGRAM] [CAPTURE]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-${VELNORA_BUILD_DIR:-$root/build}/velnora-connect}
capture=${2:-${TMPDIR:-/tmp}/velnora-flow-bench-1m.pcap}
runs=${RUNS:-3}

[[ -x $program ]] || { echo "no program at $program (build it first)" >&2; exit 1; }
command -v tshark >/dev/null || { echo "tshark is not installed" >&2; exit 1; }
if [[ ! -s $capture ]]; then
  echo "writing $capture ..."
  python3 "$root/scripts/flow-make-capture.py" --calls 200 --packets 2500 --profile clean --out "$capture"
fi
packets=$("$program" analyze "$capture" --json | python3 -c 'import json,sys; print(json.load(sys.stdin)["packets"])')
rtp=$("$program" analyze "$capture" --json | python3 -c 'import json,sys; r=json.load(sys.stdin); print(sum(s["packetsReceived"] for c in r["calls"] for s in c["streams"]))')
echo "capture: $capture, $packets packets, $rtp RTP packets in streams"

timing=$(mktemp)
trap 'rm -f "$timing"' EXIT
# Best of $runs runs: "wall-seconds cpu-seconds" (CPU = user + system, which
# other work on the machine disturbs less than the wall clock).
best() {
  local best="" line
  for _ in $(seq "$runs"); do
    /usr/bin/time -f "%e %U %S" -o "$timing" "$@" >/dev/null 2>&1
    line=$(tail -1 "$timing" | awk '{printf "%s %.2f", $1, $2 + $3}')
    if [[ -z $best ]] || awk -v a="${line% *}" -v b="${best% *}" 'BEGIN{exit !(a<b)}'; then best=$line; fi
  done
  echo "$best"
}
ours=$(best "$program" analyze "$capture")
theirs=$(best tshark -n -r "$capture" -q -z rtp,streams)
awk -v o="${ours% *}" -v oc="${ours#* }" -v t="${theirs% *}" -v tc="${theirs#* }" -v p="$packets" 'BEGIN {
  printf "velnora-connect analyze: %.2f s wall, %.2f s CPU (%.2f M packets/s)\n", o, oc, p / o / 1e6
  printf "tshark -z rtp,streams:   %.2f s wall, %.2f s CPU (%.2f M packets/s)\n", t, tc, p / t / 1e6
  printf "ratio: %.1fx faster by wall clock, %.1fx by CPU (targets: 20x, 2 M packets/s)\n", t / o, tc / oc
}'
