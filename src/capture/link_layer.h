#pragma once
// Captures from interfaces without Ethernet framing (the "any" device, VPN
// tunnels, files saved from them) are given an Ethernet header, so the one
// decoder and every pcap we write stay Ethernet.

#include <pcap/pcap.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace velnora {

// True for the link types the capture session can read.
[[nodiscard]] bool IsSupportedLinkType(int linkType);

// For an Ethernet frame returns the frame itself; for another supported link
// type rewrites it into `buffer` behind a 14-byte Ethernet header (zero MACs,
// the frame's network protocol as EtherType) and returns a header and pointer
// to that. Frames too short for their link header give nothing.
struct LinkFrame {
    pcap_pkthdr header;
    const uint8_t* bytes;
};
[[nodiscard]] std::optional<LinkFrame> AsEthernet(int linkType, const pcap_pkthdr& header,
                                                  const uint8_t* bytes, std::vector<uint8_t>& buffer);

}  // namespace velnora
