#include "mtr/mtr_tab_model.h"

namespace velnora {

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
