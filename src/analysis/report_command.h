#pragma once
// "velnora-connect report": the HTML report of one area, or the global one,
// from what the command line can gather: system information, one health
// pass, and on request a capture file (flow), an MTR run and a WAN diagnosis.

#include <iosfwd>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "analysis/analysis_snapshot.h"
#include "analysis/findings.h"

namespace velnora {

// Exit status 0 when the report was written (or printed); 1 when a source
// or the file failed; 2 on bad usage.
[[nodiscard]] int RunReportCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The snapshot and its findings (as plain texts) as "report --json" prints them.
[[nodiscard]] nlohmann::ordered_json SnapshotJson(const AnalysisSnapshot& snapshot, const DiagnosticFindings& findings);

}  // namespace velnora
