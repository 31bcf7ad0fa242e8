#pragma once
// Captures from interfaces without Ethernet framing (the "any" device, VPN
// tunnels, files saved from them) are given an Ethernet header, so the one
// decoder and every pcap we write stay Ethernet.

#include <pcap/pcap.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "capture/packet_log_entry.h"

namespace velnora {

// True for the link types the capture session can read.
[[nodiscard]] bool IsSupportedLinkType(int linkType);

// Where a rewritten frame and its header are kept, reused from frame to frame.
struct LinkBuffer {
    std::vector<uint8_t> bytes;
    pcap_pkthdr header{};
};

// For an Ethernet frame returns the frame and header themselves (not copied:
// the header was just written field by field, and reading it back whole would
// wait for those stores); for another supported link type rewrites the frame
// into `buffer` behind a 14-byte Ethernet header (zero MACs, the frame's
// network protocol as EtherType) and returns that. Frames too short for their
// link header give nothing.
struct LinkFrame {
    const pcap_pkthdr* header;
    const uint8_t* bytes;
};
[[nodiscard]] std::optional<LinkFrame> AsEthernet(int linkType, const pcap_pkthdr& header,
                                                  const uint8_t* bytes, LinkBuffer& buffer);

// The length on the wire of a logged frame as its capture had it: the
// entry's wireLength counts the Ethernet header it was given in place of its
// own. Never less than the frame kept.
[[nodiscard]] uint32_t CapturedWireLength(int linkType, const PacketLogEntry& entry);

}  // namespace velnora
