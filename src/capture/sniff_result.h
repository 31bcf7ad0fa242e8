#pragma once
// One captured frame that may answer an MTR probe.

#include <cstdint>
#include <string>

namespace velnora {

struct SniffResult {
    bool valid = false;      // true for every delivered result
    std::string fromIp;      // answering address, "a.b.c.d"
    int32_t origSeq = 0;     // echo sequence or port carried back by the answer
    int64_t timestamp = 0;   // capture time, 100 ns units since 1970-01-01 UTC
    int32_t icmpType = 0;    // ICMP type; for TCP 0, or 3 on RST
    int32_t icmpCode = 0;    // ICMP code; for TCP 0, or 3 on RST
    // Echo identifier of an echo reply, or of the echo request an ICMP error
    // quotes; -1 otherwise. Lets the engine leave other programs' pings alone.
    int32_t echoId = -1;

    // What the answer says of the probe it answers, so that only answers to
    // our own probes are taken: another program (RTP to high UDP ports, a
    // ping) or a second MTR run can carry the same ports and sequences.
    int32_t probeProtocol = 0;      // IP protocol of the probe: 1 ICMP, 6 TCP, 17 UDP
    uint32_t probeTarget = 0;       // address the probe went to, network order
    int32_t probeSourcePort = -1;   // UDP and TCP probes: their source port
    int64_t probeTcpSequence = -1;  // TCP probes: the SYN's sequence number (quoted,
                                    // or acknowledged minus one)
};

}  // namespace velnora
