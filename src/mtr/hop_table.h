#pragma once
// Updates of the hop table. Callers hold the engine's table lock.

#include "mtr/mtr_hop.h"

namespace velnora {

void CountSent(HopTable& hops, int32_t ttl);
void CountLost(HopTable& hops, int32_t ttl);
void RecordReply(HopTable& hops, int32_t ttl, const std::string& fromIp, double rttMs);

// lost / sent × 100, or 0 before anything was sent.
[[nodiscard]] double LossPercent(const MtrHop& hop);

}  // namespace velnora
