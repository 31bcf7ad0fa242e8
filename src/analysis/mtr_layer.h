#pragma once
// Layer 3 of the global and MTR reports: the hop table of a snapshot turned
// into a written opinion on the route, graded on the last hop that answered.
// Loss and jitter at routers in between count as ICMP rate limiting unless
// they carry on to the destination. Its thresholds are its own: a report may
// grade the route differently from the findings.

#include <iosfwd>
#include <string>
#include <vector>

#include "analysis/analysis_snapshot.h"
#include "analysis/route_figures.h"

namespace velnora {

// One graded aspect. Its text is an HTML fragment (outside values escaped).
struct MtrAspect {
    std::string label = "N/A";
    std::string classWord = "positive";  // "positive", "warning" or "critical"
    std::string text;
};

struct MtrVerdict {
    RouteFigures route;
    std::vector<std::string> jitterHops;  // "Salto 3 (10.0.0.1): 6.20 ms", hops at 5 ms or more
    MtrAspect loss;
    MtrAspect latency;    // only when something answered
    MtrAspect jitter;
    MtrAspect stability;
    MtrAspect final;
    std::string protocolNote;
};

[[nodiscard]] MtrVerdict EvaluateMtrVerdict(const AnalysisSnapshot& snapshot);

// Writes the whole layer (its own line when no MTR test ran).
void WriteMtrLayer(std::ostream& out, const AnalysisSnapshot& snapshot);

// "%f" cut to its first k characters: 12.5 gives "12." for k = 3.
[[nodiscard]] std::string FirstDigits(double value, size_t k);

}  // namespace velnora
