#!/usr/bin/env bash
# "velnora-connect health --json" in a namespace whose default gateway is a
# test host: the system information and one pass of every check, the
# gateway's few echoes answered.
set -euo pipefail
program=$1
root=${VELNORA_SOURCE_DIR:?}
[[ $(id -u) -eq 0 ]] || { echo "SKIP: network namespaces need root"; exit 77; }
prefix=vhcli$$
trap '"$root/scripts/netns-route.sh" down $prefix' EXIT
"$root/scripts/netns-route.sh" up $prefix 0
ip netns exec $prefix-n0 "$program" health --json | python3 -c '
import json, sys
h = json.load(sys.stdin)
for key in ("computerName", "osName", "ramTotalGb", "diskTotalGb", "adapters", "gateway", "gatewayLatencyMs",
            "gatewayLossPct", "wifiConnected", "wifiSsid", "driverProblems", "cpuSpikeCount", "headsetName",
            "usbPowerMa", "audioPeriodMs", "audioDevices"):
    assert key in h, key
assert h["gateway"] == "10.77.0.2", h["gateway"]
assert h["gatewayLossPct"] == 0 and 0 < h["gatewayLatencyMs"] < 100, h
assert h["ramTotalGb"] > 0 and h["adapters"] == ["next (10.77.0.1)"], h
'
ip netns exec $prefix-n0 "$program" health | grep -q "^Latência Gateway: .* ms (10.77.0.2)$"
echo OK
