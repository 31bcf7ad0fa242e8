#pragma once
// "velnora-connect analyze FILE [--json] [--local-ip A.B.C.D]": a capture file
// through the flow engine, exactly as a live capture goes, then calls, streams
// and statistics. --local-ip names the capturing machine's address, which
// makes calls to it incoming (without it every call counts as outgoing).

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <span>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "flow/call_stats.h"
#include "flow/call_tracker.h"
#include "flow/flow_core.h"

namespace velnora {

// What reading a capture file into a tracker came to.
struct CaptureFileRead {
    uint64_t packets = 0;    // packets handed to the tracker
    std::string readError;   // why the file ended early; "" when read to its end
};

// Runs a capture file through the capture session into the tracker, the
// path a live capture takes, with the tracker's clock standing at the latest
// packet. False (error says why) when the file cannot be opened. The file
// is read from a memory map: the caller ends cleanly on SIGBUS
// (platform::EndOnBusError), which a file cut shorter meanwhile raises.
// With `frames`, the packets keep their frames and each batch handed to the
// tracker goes there too, with the link type of the file.
using FrameBatchSink = std::function<void(int linkType, std::span<const SharedLogEntry> entries)>;
bool FeedCaptureFile(const std::string& path, const TrafficSelection& selection, CallTracker& tracker,
                     CaptureFileRead& read, std::string& error, const FrameBatchSink& frames = {});

// One statistics block as the analyze command prints it.
[[nodiscard]] nlohmann::ordered_json StatsJson(const CallStats& stats);

[[nodiscard]] bool IsIpv4(const std::string& text);

struct AnalyzeOptions {
    std::string path;
    std::string localIp;
    TrafficSelection selection;
    bool json = false;
    std::string reportsDir;  // --reports: where the reports and exports go, "" for none
};
// The options of the command line; on bad usage nothing, the reason written to err.
[[nodiscard]] std::optional<AnalyzeOptions> ParseAnalyzeArgs(const std::vector<std::string>& args, std::ostream& err);

// What --reports adds, given by the layer that writes reports: a sink for
// every packet with its frame while the file is read, and the writer of the
// reports from the calls once it was read (false when one failed; err says which).
struct AnalyzeReports {
    FrameBatchSink frames;
    std::function<bool(const std::vector<CallRecord>& calls, std::ostream& err)> write;
};

// Exit status 0 on success; 1 when the file cannot be read or a report not written.
[[nodiscard]] int RunAnalyze(const AnalyzeOptions& options, std::ostream& out, std::ostream& err,
                             const AnalyzeReports* reports = nullptr);
// Exit status 0 on success; 1 when the file cannot be read; 2 on bad usage.
[[nodiscard]] int RunAnalyzeCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace velnora
