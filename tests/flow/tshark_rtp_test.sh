#!/usr/bin/env bash
# Every RTP stream of generated captures (gaps, reordering, duplicates, a
# sequence wrap, a timestamp jump, markers, comfort noise, arrival jitter)
# through velnora-connect analyze and tshark -z rtp,streams, compared by
# tests/flow/rtp_reference.py.
set -euo pipefail
program=$1
for tool in tshark python3; do
  command -v "$tool" >/dev/null || { echo "skip: $tool is not installed"; exit 77; }
done
source_dir=${VELNORA_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

make_capture() { python3 "$source_dir/scripts/flow-make-capture.py" "$@"; }
make_capture --calls 16 --packets 600 --profile mixed --seed 3 --out "$work/mixed.pcap"
make_capture --calls 16 --packets 900 --profile mixed --seed 11 --jitter-ms 18 --out "$work/rough.pcap"
make_capture --calls 6 --packets 400 --profile clean --seed 5 --out "$work/clean.pcap"
for capture in "$work"/mixed.pcap "$work"/rough.pcap "$work"/clean.pcap; do
  python3 "$source_dir/tests/flow/rtp_reference.py" "$program" "$capture" --min-streams 12
done
