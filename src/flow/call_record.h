#pragma once
// One call (or other SIP dialogue) rebuilt from captured packets, keyed by Call-ID.
// Times in nanoseconds are capture times (since 1970-01-01 UTC) of the packets.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "flow/rtp_stream.h"
#include "flow/sip_message.h"

namespace velnora {

struct CallRecord {
    std::string callId;
    std::string firstTimeText;   // capture time text of the first message seen
    std::string fromUser;        // From user of the first message seen
    std::string toUser;          // To user of the first message seen
    std::string state = "Init";  // "Init", "Setup", "Connected", "Terminated", ...
    std::vector<SipMessage> messages;  // SIP messages in arrival order, plus RTP flow entries
    std::string endpointA;       // signalling addresses of the call (IP, no port)
    std::string endpointB;
    bool inviteSeen = false;
    std::vector<int32_t> mediaPorts;   // SDP audio ports of the INVITE and 200 OK, in order
    std::string hangupBy;        // "Softphone/PC" or "PABX/ROTA", empty until known
    std::string inviteSrcIp;     // source IP of the first INVITE
    bool incoming = false;       // first INVITE addressed to the local address
    std::map<uint32_t, RtpStream> streams;  // by SSRC
    std::string vendor;          // far end's equipment, empty until found
    int64_t inviteTime = 0;      // capture time of the first INVITE, ns
    int64_t connectTime = 0;     // capture time the call became "Connected", ns
    bool pddMeasured = false;    // each measurement or count is made once per call
    bool setupMeasured = false;
    bool finalised = false;
    bool answeredCounted = false;
    int64_t lastMessageTime = 0; // capture time of the latest SIP message, ns
    int32_t lastStatusCode = 0;  // status of the latest response
};

// How the user interface names the two directions.
[[nodiscard]] inline const char* DirectionText(const CallRecord& call) {
    return call.incoming ? "RECEPTIVA (Entrante)" : "SAINTE (Efetuada)";
}

}  // namespace velnora
