#pragma once
// One decoded frame, as the packet logs of the MTR and flow engines keep it.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace velnora {

struct PacketLogEntry {
    std::string time;          // local capture time "%H:%M:%S.mmm"
    std::string source;        // "a.b.c.d", plus ":port" for UDP and TCP
    std::string destination;   // same form as source
    std::string protocol;      // "ICMP", "UDP", "TCP", "Other (n)" or "Eth 0x…"
    std::string info;          // protocol summary
    std::vector<uint8_t> payload;   // captured bytes after the transport header
    std::vector<uint8_t> rawFrame;  // the whole captured frame (caplen bytes)
    uint32_t tsSec = 0;        // capture time stamp, seconds since 1970
    uint32_t tsUsec = 0;       // capture time stamp, microseconds
    uint32_t wireLength = 0;   // frame length on the wire
    uint8_t tos = 0;           // IPv4 type-of-service byte, 0 when not IPv4
};

// Member by member: cheaper than the three moves of the generic swap on
// the capture thread, which exchanges a spent entry for every new one.
inline void swap(PacketLogEntry& a, PacketLogEntry& b) noexcept {
    a.time.swap(b.time);
    a.source.swap(b.source);
    a.destination.swap(b.destination);
    a.protocol.swap(b.protocol);
    a.info.swap(b.info);
    a.payload.swap(b.payload);
    a.rawFrame.swap(b.rawFrame);
    std::swap(a.tsSec, b.tsSec);
    std::swap(a.tsUsec, b.tsUsec);
    std::swap(a.wireLength, b.wireLength);
    std::swap(a.tos, b.tos);
}

}  // namespace velnora
