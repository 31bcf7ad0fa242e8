#pragma once
// One captured SIP message, or one RTP flow direction of a call (method 14).

#include <cstdint>
#include <string>

namespace velnora {

// Method codes are stored and compared by the views and reports: keep the values.
enum SipMethod : int32_t {
    kSipInvite = 0,
    kSipAck = 1,
    kSipBye = 2,
    kSipCancel = 3,
    kSipRegister = 4,
    kSipOptions = 5,
    kSipRtpFlow = 14,
    kSipOther = 15,
};

struct SipMessage {
    std::string timeText;    // capture time text of the packet, "%H:%M:%S.mmm"
    std::string srcIp;       // source IPv4 address, no port
    std::string dstIp;       // destination IPv4 address, no port
    std::string methodText;  // request method word, reason phrase, "RESPONSE" or "RTP"
    int32_t method = kSipOther;  // SipMethod; for a response the CSeq method
    int32_t statusCode = 0;      // response status, 0 for requests and unparsable codes
    std::string callId;      // Call-ID header value
    std::string fromUser;    // user part of From
    std::string toUser;      // user part of To
    std::string rawText;     // whole payload text; the label of an RTP flow entry
    bool isRequest = false;  // request line (true) or status line (false)
    int32_t cseqNumber = -1; // CSeq number, -1 when missing or not a number
    std::string cseqMethod;  // CSeq method word as written
    uint32_t rtpPacketCount = 0;  // RTP flow entries: packets seen in this direction
    std::string rtpCodec;         // RTP flow entries: best codec name seen
};

}  // namespace velnora
