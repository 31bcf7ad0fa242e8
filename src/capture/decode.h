#pragma once
// Turns one captured Ethernet frame into a packet-log entry and, when the
// frame can answer an MTR probe, a SniffResult. Pure: no socket in sight.

#include <pcap/pcap.h>

#include <functional>
#include <span>

#include "capture/packet_log_entry.h"
#include "capture/sniff_result.h"

namespace velnora {

using SniffResultCallback = std::function<void(SniffResult)>;
// Receives the finished entry to keep or move from (a callable taking the
// entry by value fits too).
using PacketLogCallback = std::function<void(PacketLogEntry&&)>;

// Decodes the caplen bytes of frame. onResult is called at most once, as soon
// as a probe answer is recognised (an empty onResult throws
// std::bad_function_call then); onLog, when set, is called last with the
// finished entry. Frames too short to hold Ethernet plus an IPv4 header are
// skipped; no byte past caplen is ever read.
void DecodeFrame(const pcap_pkthdr& header, const uint8_t* frame,
                 const SniffResultCallback& onResult, const PacketLogCallback& onLog);

// The same, decoding into `entry`, whose earlier contents are replaced and
// whose buffers are reused: refilling entries decoded before allocates nothing.
// A kept frame is the decoded one, or `asCaptured` when given: the frame as
// the capture had it before it was given an Ethernet header (link_layer.h).
void DecodeFrame(const pcap_pkthdr& header, const uint8_t* frame, const SniffResultCallback& onResult,
                 const PacketLogCallback& onLog, PacketLogEntry& entry, FrameCopy frameCopy = FrameCopy::Kept,
                 std::span<const uint8_t> asCaptured = {});

// "%H:%M:%S.mmm" of a capture time stamp in local time.
[[nodiscard]] std::string CaptureTimeText(uint32_t seconds, uint32_t microseconds);

}  // namespace velnora
