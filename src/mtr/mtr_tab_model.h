#pragma once
// What the MTR tab and the mtr command show, decided without a screen.

#include <string>
#include <vector>

#include "capture/probe_packets.h"
#include "mtr/mtr_hop.h"

namespace velnora {

// What the MTR tab keeps between frames. Whether a run is going is the
// engine's own state (MtrCore::IsRunning), not a copy of it.
struct MtrTabState {
    char target[128] = {};  // "Host Alvo", first from the settings' MTR target
    ProbeProtocol protocol = kProbeUdp;
    bool savePcap = false;
    std::string startError;  // why the last "INICIAR" failed, shown in its popup
};

// The protocol as the tab's "Proto" combo shows it: "UDP", "ICMP", "TCP".
[[nodiscard]] std::string ProtocolLabel(ProbeProtocol protocol);

// Height of the configuration panel for the width available: the narrower
// the window, the more lines its groups wrap onto.
[[nodiscard]] float ConfigPanelHeight(float availableWidth);

// Colour band of a hop's jitter: below 4 ms good, below 10 fair, below 20 poor, else bad.
enum class JitterBand { Good, Fair, Poor, Bad };
[[nodiscard]] JitterBand JitterBandOf(double jitterMs);

// The hops readers show: TTL up to the engine's current maximum, in TTL order.
[[nodiscard]] std::vector<MtrHop> VisibleHops(const HopTable& hops, int maxTtl);

}  // namespace velnora
