#pragma once
// Statistics of one TTL of an MTR run.

#include <cstdint>
#include <map>
#include <string>

namespace velnora {

struct MtrHop {
    int32_t ttl = 0;        // the hop's TTL (the table key is authoritative)
    std::string ip;         // last router or host that answered; "???" before any answer
    int32_t sent = 0;       // probes sent with this TTL
    int32_t received = 0;   // answers matched
    int32_t lost = 0;       // probes that timed out
    double lastMs = 0;      // round-trip time of the latest answer
    double bestMs = 9999.0; // smallest round-trip time
    double worstMs = 0;     // largest round-trip time
    double avgMs = 0;       // running mean of every round-trip time
    double jitterMs = 0;    // smoothed variation between successive answers
    double prevMs = -1.0;   // round-trip time of the previous answer; negative: none yet
};

// The hop table, ordered by TTL.
using HopTable = std::map<int32_t, MtrHop>;

}  // namespace velnora
