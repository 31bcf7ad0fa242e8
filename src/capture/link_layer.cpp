#include "capture/link_layer.h"

#include <algorithm>

namespace velnora {
namespace {

constexpr int kLinkSll = DLT_LINUX_SLL;     // 113: 16-byte "cooked" header, protocol at 14
constexpr int kLinkSll2 = 276;              // DLT_LINUX_SLL2: 20-byte header, protocol at 0
constexpr int kLinkIpv4 = 228;              // LINKTYPE_IPV4: bare IPv4 packets

struct Framing {
    size_t headerLength;
    std::optional<size_t> protocolOffset;  // none: the packet is IPv4
};

std::optional<Framing> FramingOf(int linkType) {
    switch (linkType) {
        case kLinkSll: return Framing{16, 14};
        case kLinkSll2: return Framing{20, 0};
        case DLT_RAW:  // files' LINKTYPE_RAW (101) reads back as DLT_RAW
        case kLinkIpv4: return Framing{0, std::nullopt};
        default: return std::nullopt;
    }
}

}  // namespace

bool IsSupportedLinkType(int linkType) {
    return linkType == DLT_EN10MB || FramingOf(linkType).has_value();
}

std::optional<LinkFrame> AsEthernet(int linkType, const pcap_pkthdr& header, const uint8_t* bytes,
                                    LinkBuffer& buffer) {
    if (linkType == DLT_EN10MB) return LinkFrame{&header, bytes};
    const auto framing = FramingOf(linkType);
    if (!framing || header.caplen < framing->headerLength) return std::nullopt;
    uint8_t protocol[2] = {0x08, 0x00};
    if (framing->protocolOffset) {
        if (header.caplen < *framing->protocolOffset + 2) return std::nullopt;
        std::copy_n(bytes + *framing->protocolOffset, 2, protocol);
    }
    const size_t body = header.caplen - framing->headerLength;
    buffer.bytes.assign(14, 0);
    buffer.bytes[12] = protocol[0];
    buffer.bytes[13] = protocol[1];
    buffer.bytes.insert(buffer.bytes.end(), bytes + framing->headerLength, bytes + header.caplen);

    buffer.header = header;
    buffer.header.caplen = static_cast<bpf_u_int32>(14 + body);
    buffer.header.len = static_cast<bpf_u_int32>(
        14 + (header.len > framing->headerLength ? header.len - framing->headerLength : 0));
    return LinkFrame{&buffer.header, buffer.bytes.data()};
}

uint32_t CapturedWireLength(int linkType, const PacketLogEntry& entry) {
    const auto kept = static_cast<uint32_t>(entry.rawFrame.size());
    const auto framing = FramingOf(linkType);
    if (linkType == DLT_EN10MB || !framing || entry.wireLength < 14) return std::max(entry.wireLength, kept);
    return std::max(static_cast<uint32_t>(entry.wireLength - 14 + framing->headerLength), kept);
}

}  // namespace velnora
