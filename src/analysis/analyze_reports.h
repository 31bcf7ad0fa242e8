#pragma once
// "velnora-connect analyze FILE ... --reports DIR": the analysis of the
// capture file, and into DIR one technical report per call, the
// captured-calls report, the CSV and the capture file of the packets read
// (their frames as captured). Without --reports, the analyze command alone.

#include <iosfwd>
#include <string>
#include <vector>

namespace velnora {

[[nodiscard]] int RunAnalyzeWithReports(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace velnora
