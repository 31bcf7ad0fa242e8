#pragma once
// One decoded frame, as the packet logs of the MTR and flow engines keep it.

#include <cstdint>
#include <string>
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

    bool operator==(const PacketLogEntry&) const = default;
};

// Whether an entry keeps a copy of its whole frame. Only writing the log back
// out as a capture reads that copy; a reader with no such use saves a frame's
// worth of writes per packet by leaving `rawFrame` empty.
enum class FrameCopy { Kept, Dropped };

}  // namespace velnora
