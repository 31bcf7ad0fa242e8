#pragma once
// Measurement of RTP media inside a call: payload kinds, the per-SSRC stream
// update (sequence accounting, RFC 3550 jitter, rates, silence, quality,
// alarms) and the per-direction flow entries of the call's message list.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "flow/rtp_stream.h"
#include "flow/sip_message.h"

namespace velnora {

// One non-SIP packet of a call, as the stream update reads it.
struct RtpPacket {
    std::string_view srcAddress;     // "ip:port"
    std::string_view dstAddress;
    std::string_view srcIp;          // without port
    std::string_view dstIp;
    std::span<const uint8_t> payload;
    std::string_view timeText;       // capture time text
    uint8_t tos = 0;
    int64_t captureNs = 0;           // capture time, ns since 1970
};

// Codec or payload name from the RTP payload type, or "Keep-alive" (below
// 5 bytes) and "UDP Control" (5 to 11 bytes) for payloads too short for RTP.
[[nodiscard]] std::string PayloadKind(std::span<const uint8_t> payload);

// Rank that keeps the best codec name on a flow entry.
[[nodiscard]] int CodecRank(std::string_view kind);

[[nodiscard]] uint32_t RtpSsrc(std::span<const uint8_t> payload);  // needs 12 bytes

// A stream born from its first packet (not yet measured).
[[nodiscard]] RtpStream NewRtpStream(const RtpPacket& packet, std::string_view kind,
                                     const std::string& callId, std::string_view inviteSrcIp);

// Measures one packet of 12 bytes or more into its stream; callStreamCount is
// the number of streams of the call, this one included.
void UpdateRtpStream(RtpStream& stream, const RtpPacket& packet, std::string_view kind,
                     size_t callStreamCount);

// Counts the packet in its direction's flow entry, adding the entry when new.
// flowPositions holds where the call's flow entries stand in messages, so a
// call with a long message list is not walked for every packet.
void UpdateFlowEntry(std::vector<SipMessage>& messages, std::vector<size_t>& flowPositions,
                     const std::string& callId, const RtpPacket& packet, std::string_view kind);

}  // namespace velnora
