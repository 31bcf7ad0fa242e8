#pragma once
// The HTML reports: the global analysis report and one per area (HOME, MTR,
// CHECK IP, FLOW), each one self-contained file (inline style sheet, no
// scripts, no outside resources) to open in a browser and print or save as
// PDF. The shared look (style sheet, header, score panel, list items, footer)
// is reused by the call reports.

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/analysis_snapshot.h"
#include "analysis/findings.h"

namespace velnora {

// Writes the report the snapshot's area asks for. False when the file could
// not be written; error (when given) then says why, and no file is left behind.
bool WriteAnalysisReport(const AnalysisSnapshot& snapshot, const std::string& path, std::string* error = nullptr);
// The same document into a stream.
void WriteAnalysisReport(const AnalysisSnapshot& snapshot, std::ostream& out);

// The shared style sheet, between "<style>" and "</style>" lines.
void WriteReportStyle(std::ostream& out, std::string_view scoreColour);
// A titled list of findings (HTML fragments) with their item class; nothing for an empty list.
void WriteListSection(std::ostream& out, std::string_view title, const std::vector<std::string>& texts,
                      std::string_view classWord);
// The same with only the texts that pass the area filter; nothing when none does.
void WriteAreaSection(std::ostream& out, std::string_view areaTag, ReportArea area, std::string_view title,
                      const std::vector<std::string>& texts, std::string_view classWord);

// Pure parts.
[[nodiscard]] std::string_view ReportTitle(ReportArea area);
// "[HOME]", "[MTR]", "[WAN]" or "[FLOW]"; "" for Global.
[[nodiscard]] std::string_view AreaTag(ReportArea area);
// A finding belongs to an area report when it holds the area's tag; a FLOW
// report also takes "[RTP]", "RECEPTIVA" and "SAINTE".
[[nodiscard]] bool PassesAreaFilter(std::string_view text, ReportArea area);
struct ScoreRating {
    std::string_view word;    // "CRITICO", "ATENCAO", "ACEITAVEL", "EXCELENTE"
    std::string_view colour;  // "#dc2626", "#ea580c", "#d97706", "#059669"
};
[[nodiscard]] ScoreRating RateScore(int score);
// The file name of an area's report with the given stamp: "relatorio_home_" ... "relatorio_analise_global_".
[[nodiscard]] std::string ReportFileNameFor(ReportArea area, const std::string& stamp);

}  // namespace velnora
