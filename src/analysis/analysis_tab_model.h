#pragma once
// What the analysis tab shows of a snapshot, decided without a screen: the
// derived figures of its cards and the rows of its layer tables.

#include <string>
#include <utility>
#include <vector>

#include "analysis/analysis_snapshot.h"

namespace velnora {

// A label and its value, one row of a two-column layer table.
using TableRow = std::pair<std::string, std::string>;

// avgMs of the highest-TTL hop that answered (address known, a reply
// received), over the whole table; 0 when none did.
[[nodiscard]] double DestinationLatencyMs(const HopTable& hops);

[[nodiscard]] std::vector<TableRow> HomeTableRows(const AnalysisSnapshot& snapshot);
[[nodiscard]] std::vector<TableRow> WanTableRows(const AnalysisSnapshot& snapshot);
[[nodiscard]] std::vector<TableRow> FlowTableRows(const AnalysisSnapshot& snapshot);

// One row of the MTR table: TTL, address ("*" when empty), loss, mean, jitter.
struct MtrTableRow {
    std::string ttl, ip, loss, avg, jitter;
};
[[nodiscard]] std::vector<MtrTableRow> MtrTableRows(const HopTable& hops);

// "Recept.: … (meta 3s); Sainte: … (meta 30s)", or "Sem dados".
[[nodiscard]] std::string MeanSetupText(const AnalysisSnapshot& snapshot);

}  // namespace velnora
