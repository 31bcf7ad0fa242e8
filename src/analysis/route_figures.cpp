#include "analysis/route_figures.h"

#include <algorithm>

#include "mtr/hop_table.h"

namespace velnora {

std::vector<MtrHop> CountedHops(const AnalysisSnapshot& snapshot) {
    std::vector<MtrHop> hops;
    for (const auto& [ttl, hop] : snapshot.mtrHops) {
        if (ttl > snapshot.mtrLastHop) break;
        hops.push_back(hop);
        hops.back().ttl = ttl;
    }
    return hops;
}

bool HopAnswered(const MtrHop& hop) { return !hop.ip.empty() && hop.ip != "*" && hop.received >= 1; }

bool HopJitterMeasured(const MtrHop& hop) { return hop.received > 1 && hop.jitterMs > 0.001; }

RouteFigures MeasureRoute(const std::vector<MtrHop>& hops) {
    RouteFigures route;
    for (const MtrHop& hop : hops) {
        if (hop.sent >= 1) route.maxLoss = std::max(route.maxLoss, LossPercent(hop));
        route.maxSent = std::max(route.maxSent, hop.sent);
        if (!HopAnswered(hop)) continue;
        route.lastTtl = hop.ttl;
        route.lastHost = hop.ip;
        route.lastLoss = LossPercent(hop);
        route.lastAvg = hop.avgMs;
        route.lastBest = hop.bestMs;
        route.lastWorst = hop.worstMs;
        route.lastJitter = hop.jitterMs;
    }
    return route;
}

}  // namespace velnora
