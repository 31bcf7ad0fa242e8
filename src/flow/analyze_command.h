#pragma once
// "velnora-connect analyze FILE [--json] [--local-ip A.B.C.D]": a capture file
// through the flow engine, exactly as a live capture goes, then calls, streams
// and statistics. --local-ip names the capturing machine's address, which
// makes calls to it incoming (without it every call counts as outgoing).

#include <cstdint>
#include <iosfwd>
#include <nlohmann/json.hpp>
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
bool FeedCaptureFile(const std::string& path, const TrafficSelection& selection, CallTracker& tracker,
                     CaptureFileRead& read, std::string& error);

// One statistics block as the analyze command prints it.
[[nodiscard]] nlohmann::ordered_json StatsJson(const CallStats& stats);

[[nodiscard]] bool IsIpv4(const std::string& text);

// Exit status 0 on success; 1 when the file cannot be read; 2 on bad usage.
[[nodiscard]] int RunAnalyzeCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace velnora
