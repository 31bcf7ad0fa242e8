#pragma once
// What the findings and the MTR report layer read of a hop table: the last
// hop that answered (the destination as far as the probes saw it) and the
// worst loss on the way. Hops past the snapshot's mtrLastHop take no part.

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/analysis_snapshot.h"

namespace velnora {

struct RouteFigures {
    int32_t lastTtl = -1;        // TTL of the last hop that answered; -1 when none did
    std::string lastHost = "*";  // its address
    double lastLoss = 0;         // its loss, percent
    double lastAvg = 0;          // its round-trip times, ms
    double lastBest = 9999.0;
    double lastWorst = 0;
    double lastJitter = 0;
    double maxLoss = 0;          // highest loss of any hop that was probed, percent
    int32_t maxSent = 0;         // most probes sent to one TTL
};

// The hops that count, in TTL order.
[[nodiscard]] std::vector<MtrHop> CountedHops(const AnalysisSnapshot& snapshot);
[[nodiscard]] RouteFigures MeasureRoute(const std::vector<MtrHop>& hops);

// A hop answered: it has an address and a reply.
[[nodiscard]] bool HopAnswered(const MtrHop& hop);
// Its jitter is measured: two replies or more and some variation.
[[nodiscard]] bool HopJitterMeasured(const MtrHop& hop);

}  // namespace velnora
