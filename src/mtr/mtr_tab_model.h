#pragma once
// What the MTR tab and the mtr command show, decided without a screen.

#include <vector>

#include "mtr/mtr_hop.h"

namespace velnora {

// Height of the configuration panel for the width available: the narrower
// the window, the more lines its groups wrap onto.
[[nodiscard]] float ConfigPanelHeight(float availableWidth);

// Colour band of a hop's jitter: below 4 ms good, below 10 fair, below 20 poor, else bad.
enum class JitterBand { Good, Fair, Poor, Bad };
[[nodiscard]] JitterBand JitterBandOf(double jitterMs);

// The hops readers show: TTL up to the engine's current maximum, in TTL order.
[[nodiscard]] std::vector<MtrHop> VisibleHops(const HopTable& hops, int maxTtl);

}  // namespace velnora
