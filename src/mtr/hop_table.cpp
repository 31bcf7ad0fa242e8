#include "mtr/hop_table.h"

#include <cmath>

namespace velnora {
namespace {

MtrHop& FindOrCreate(HopTable& hops, int32_t ttl, const char* ip) {
    auto [it, created] = hops.try_emplace(ttl);
    if (created) {
        it->second.ttl = ttl;
        it->second.ip = ip;
    }
    return it->second;
}

}  // namespace

void CountSent(HopTable& hops, int32_t ttl) { ++FindOrCreate(hops, ttl, "???").sent; }

void CountLost(HopTable& hops, int32_t ttl) { ++FindOrCreate(hops, ttl, "").lost; }

void RecordReply(HopTable& hops, int32_t ttl, const std::string& fromIp, double rttMs) {
    MtrHop& hop = FindOrCreate(hops, ttl, "");
    const int n = ++hop.received;
    hop.ip = fromIp;
    hop.lastMs = rttMs;
    if (rttMs < hop.bestMs) hop.bestMs = rttMs;
    if (rttMs > hop.worstMs) hop.worstMs = rttMs;
    hop.avgMs = ((n - 1) * hop.avgMs + rttMs) / n;
    // RFC 3550 interarrival-jitter smoothing (gain 1/16), applied to the
    // successive round-trip times of one hop.
    if (hop.prevMs >= 0) hop.jitterMs += (std::fabs(rttMs - hop.prevMs) - hop.jitterMs) / 16;
    hop.prevMs = rttMs;
}

double LossPercent(const MtrHop& hop) {
    return hop.sent > 0 ? static_cast<double>(hop.lost) / hop.sent * 100.0 : 0.0;
}

}  // namespace velnora
