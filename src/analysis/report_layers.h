#pragma once
// Layers 1 (HOME), 2 (CHECK IP) and 4 (FLOW) of the reports; layer 3 is
// mtr_layer.h. Every value from the snapshot is escaped where it is written.

#include <iosfwd>

#include "analysis/analysis_snapshot.h"
#include "analysis/findings.h"

namespace velnora {

void WriteHomeLayer(std::ostream& out, const AnalysisSnapshot& snapshot);
void WriteCheckIpLayer(std::ostream& out, const AnalysisSnapshot& snapshot);
void WriteFlowLayer(std::ostream& out, const AnalysisSnapshot& snapshot, const DiagnosticFindings& findings);

// The media figures of layer 4: the streams of INVITE calls with more than 5 packets.
struct VoiceFigures {
    int streams = 0;
    double meanMos = 4.5;  // 4.5 with no stream
    double meanJitterMs = 0;
    double meanDelayMs = 0;
    double meanLossPct = 0;  // lost * 100 / (lost + received)
    uint64_t gapsAndReorders = 0;
    uint64_t ssrcCollisions = 0;
    int bands[4] = {};  // MOS >= 4.0, >= 3.5, >= 2.5, below
};
[[nodiscard]] VoiceFigures MeasureVoice(const AnalysisSnapshot& snapshot);

struct VoiceVerdict {
    const char* word;
    const char* colour;
    const char* text;
};
[[nodiscard]] VoiceVerdict JudgeVoice(const VoiceFigures& voice);

}  // namespace velnora
