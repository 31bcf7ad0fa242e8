#include "mtr/mtr_tab_model.h"

#include <algorithm>
#include <cctype>

namespace velnora {

std::string ProtocolLabel(ProbeProtocol protocol) {
    std::string label = ProbeProtocolName(protocol);
    std::transform(label.begin(), label.end(), label.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return label;
}

float ConfigPanelHeight(float availableWidth) {
    if (availableWidth < 600) return 220;
    if (availableWidth < 880) return 140;
    if (availableWidth < 1150) return 100;
    return 60;
}

JitterBand JitterBandOf(double jitterMs) {
    if (jitterMs < 4) return JitterBand::Good;
    if (jitterMs < 10) return JitterBand::Fair;
    if (jitterMs < 20) return JitterBand::Poor;
    return JitterBand::Bad;
}

std::vector<MtrHop> VisibleHops(const HopTable& hops, int maxTtl) {
    std::vector<MtrHop> visible;
    for (const auto& [ttl, hop] : hops)
        if (ttl <= maxTtl) visible.push_back(hop);
    return visible;
}

}  // namespace velnora
