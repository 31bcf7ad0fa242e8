#include "capture/decode.h"

#include <charconv>
#include <ctime>

namespace velnora {
namespace {

constexpr size_t kEthernetHeader = 14;
constexpr size_t kVlanHeader = 18;
constexpr size_t kIpv4Header = 20;
constexpr uint16_t kEtherVlan = 0x8100;
constexpr uint16_t kEtherIpv4 = 0x0800;
constexpr uint8_t kIcmp = 1, kTcp = 6, kUdp = 17;
constexpr uint8_t kTcpSyn = 0x02, kTcpRst = 0x04, kTcpAck = 0x10;

// Bounds-checked view of the captured bytes: every read names the bytes it needs.
class Frame {
public:
    Frame(const uint8_t* bytes, size_t caplen) : bytes_(bytes), caplen_(caplen) {}
    [[nodiscard]] bool Has(size_t offset, size_t count) const {
        return offset <= caplen_ && count <= caplen_ - offset;
    }
    [[nodiscard]] uint8_t U8(size_t offset) const { return bytes_[offset]; }
    [[nodiscard]] uint16_t U16(size_t offset) const {
        return static_cast<uint16_t>(bytes_[offset] << 8 | bytes_[offset + 1]);
    }
    [[nodiscard]] size_t Size() const { return caplen_; }
    [[nodiscard]] const uint8_t* Data() const { return bytes_; }

private:
    const uint8_t* bytes_;
    size_t caplen_;
};

void AppendNumber(std::string& text, unsigned value) {
    char digits[12];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    text.append(digits, end);
}

std::string DottedAt(const Frame& frame, size_t offset) {
    std::string text;
    text.reserve(21);  // room for ":port" too
    for (int i = 0; i < 4; ++i) {
        if (i) text += '.';
        AppendNumber(text, frame.U8(offset + i));
    }
    return text;
}

void AppendPort(std::string& address, unsigned port) {
    address += ':';
    AppendNumber(address, port);
}

std::string HexPreview(const Frame& frame) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text = "[Hex: ";
    for (size_t offset = kEthernetHeader; offset < kEthernetHeader + 10 && frame.Has(offset, 1); ++offset) {
        text += kHex[frame.U8(offset) >> 4];
        text += kHex[frame.U8(offset) & 0x0F];
        text += ' ';
    }
    text += ']';
    return text;
}

const char* IcmpTypeName(unsigned type) {
    switch (type) {
        case 0: return "Echo Reply";
        case 3: return "Dest Unreachable";
        case 8: return "Echo Request";
        case 11: return "Time Exceeded";
        default: return "Unknown";
    }
}

// The probe identifier an ICMP error carries back in the datagram it quotes:
// UDP destination port, TCP source port or echo sequence (with the echo
// identifier). False when the quote is too short or of another protocol.
bool QuotedProbeId(const Frame& frame, size_t innerIp, SniffResult& result) {
    if (!frame.Has(innerIp, kIpv4Header)) return false;
    const size_t innerTransport = innerIp + 4 * (frame.U8(innerIp) & 0x0F);
    switch (frame.U8(innerIp + 9)) {
        case kUdp:
            if (!frame.Has(innerTransport, 8)) return false;
            result.origSeq = frame.U16(innerTransport + 2);
            return true;
        case kTcp:
            if (!frame.Has(innerTransport, 4)) return false;
            result.origSeq = frame.U16(innerTransport);
            return true;
        case kIcmp:
            if (!frame.Has(innerTransport, 8)) return false;
            result.origSeq = frame.U16(innerTransport + 6);
            result.echoId = frame.U16(innerTransport + 4);
            return true;
        default: return false;
    }
}

void AppendQuoteSummary(std::string& info, const Frame& frame, size_t innerIp) {
    if (!frame.Has(innerIp, kIpv4Header)) {
        info += " [TooShort for InnerIP]";
        return;
    }
    const uint8_t innerProto = frame.U8(innerIp + 9);
    const size_t innerTransport = innerIp + 4 * (frame.U8(innerIp) & 0x0F);
    info += " [InnerProto=";
    AppendNumber(info, innerProto);
    info += ']';
    if (innerProto == kUdp) {
        if (frame.Has(innerTransport, 8)) {
            info += " [InnerDport=";
            AppendNumber(info, frame.U16(innerTransport + 2));
            info += ']';
        } else {
            info += " [TooShort for UDP]";
        }
    } else if (innerProto == kTcp) {
        if (frame.Has(innerTransport, 4)) {
            info += " [InnerSport=";
            AppendNumber(info, frame.U16(innerTransport));
            info += ']';
        } else {
            info += " [TooShort for TCP]";
        }
    }
}

struct Decoded {
    PacketLogEntry entry;
    size_t payloadStart = 0;
};

void DecodeUdp(const Frame& frame, size_t transport, Decoded& out) {
    PacketLogEntry& entry = out.entry;
    entry.protocol = "UDP";
    if (frame.Has(transport, 8)) {
        const unsigned sport = frame.U16(transport), dport = frame.U16(transport + 2);
        AppendPort(entry.source, sport);
        AppendPort(entry.destination, dport);
        entry.info = "Src=";
        AppendNumber(entry.info, sport);
        entry.info += " Dst=";
        AppendNumber(entry.info, dport);
    }
    out.payloadStart = transport + 8;
}

// Returns the SniffResult kind (type, code) when the TCP header is complete.
bool DecodeTcp(const Frame& frame, size_t transport, Decoded& out, SniffResult& result) {
    PacketLogEntry& entry = out.entry;
    entry.protocol = "TCP";
    out.payloadStart = transport + 20;
    if (!frame.Has(transport, 20)) return false;
    const unsigned sport = frame.U16(transport), dport = frame.U16(transport + 2);
    const uint8_t flags = frame.U8(transport + 13);
    AppendPort(entry.source, sport);
    AppendPort(entry.destination, dport);
    entry.info = "TCP ";
    if (flags & kTcpSyn) entry.info += "SYN ";
    if (flags & kTcpAck) entry.info += "ACK ";
    if (flags & kTcpRst) entry.info += "RST ";
    entry.info += "Src=";
    AppendNumber(entry.info, sport);
    entry.info += " Dst=";
    AppendNumber(entry.info, dport);
    out.payloadStart = transport + 4 * (frame.U8(transport + 12) >> 4);

    result.origSeq = static_cast<int32_t>(dport);
    const bool reset = !(flags & (kTcpSyn | kTcpAck)) && (flags & kTcpRst);
    result.icmpType = result.icmpCode = reset ? 3 : 0;
    return true;
}

// Returns true when the ICMP message answers a probe (result filled).
bool DecodeIcmp(const Frame& frame, size_t transport, Decoded& out, SniffResult& result) {
    PacketLogEntry& entry = out.entry;
    entry.protocol = "ICMP";
    out.payloadStart = transport;
    if (!frame.Has(transport, 8)) return false;
    const unsigned type = frame.U8(transport);
    entry.info = IcmpTypeName(type);
    entry.info += " (Type=";
    AppendNumber(entry.info, type);
    entry.info += ')';
    const size_t innerIp = transport + 8;
    if (type == 3 || type == 11) AppendQuoteSummary(entry.info, frame, innerIp);

    if (type == 0) {
        result.origSeq = frame.U16(transport + 6);
        result.echoId = frame.U16(transport + 4);
    } else if (type != 3 && type != 11) {
        return false;
    } else if (!QuotedProbeId(frame, innerIp, result)) {
        return false;
    }
    result.icmpType = static_cast<int32_t>(type);
    result.icmpCode = frame.U8(transport + 1);
    return true;
}

}  // namespace

std::string CaptureTimeText(uint32_t seconds, uint32_t microseconds) {
    // localtime_r is costly and the capture thread sees many frames per
    // second, so the clock part is kept for the second it was made for.
    thread_local int64_t cachedSecond = -1;
    thread_local char clock[16];
    if (cachedSecond != seconds) {
        const std::time_t when = seconds;
        std::tm local{};
        localtime_r(&when, &local);
        std::strftime(clock, sizeof clock, "%H:%M:%S", &local);
        cachedSecond = seconds;
    }
    std::string text = clock;
    const unsigned millis = microseconds / 1000;
    text += '.';
    text += static_cast<char>('0' + millis / 100 % 10);
    text += static_cast<char>('0' + millis / 10 % 10);
    text += static_cast<char>('0' + millis % 10);
    return text;
}

void DecodeFrame(const pcap_pkthdr& header, const uint8_t* bytes,
                 const SniffResultCallback& onResult, const PacketLogCallback& onLog) {
    const Frame frame(bytes, header.caplen);
    if (!frame.Has(0, kEthernetHeader)) return;
    uint16_t etherType = frame.U16(12);
    size_t link = kEthernetHeader;
    if (etherType == kEtherVlan) {
        if (!frame.Has(0, kVlanHeader)) return;
        etherType = frame.U16(16);
        link = kVlanHeader;
    }
    if (!frame.Has(link, kIpv4Header)) return;

    Decoded out;
    PacketLogEntry& entry = out.entry;
    entry.tsSec = static_cast<uint32_t>(header.ts.tv_sec);
    entry.tsUsec = static_cast<uint32_t>(header.ts.tv_usec);
    entry.wireLength = header.len;
    entry.time = CaptureTimeText(entry.tsSec, entry.tsUsec);
    entry.rawFrame.assign(frame.Data(), frame.Data() + frame.Size());
    entry.source = DottedAt(frame, link + 12);
    entry.destination = DottedAt(frame, link + 16);

    if (etherType != kEtherIpv4) {
        entry.protocol = "Eth 0x";
        char hex[8];
        entry.protocol.append(hex, std::to_chars(hex, hex + sizeof hex, etherType, 16).ptr);
        entry.info = HexPreview(frame);
        if (onLog) onLog(std::move(entry));
        return;
    }

    entry.tos = frame.U8(link + 1);
    const uint8_t ttl = frame.U8(link + 8);
    const uint8_t protocol = frame.U8(link + 9);
    const size_t transport = link + 4 * (frame.U8(link) & 0x0F);
    entry.info = "[TTL=";
    AppendNumber(entry.info, ttl);
    entry.info += "] ";

    SniffResult result;
    bool answers = false;
    switch (protocol) {
        case kUdp: DecodeUdp(frame, transport, out); break;
        case kTcp: answers = DecodeTcp(frame, transport, out, result); break;
        case kIcmp: answers = DecodeIcmp(frame, transport, out, result); break;
        default:
            entry.protocol = "Other (";
            AppendNumber(entry.protocol, protocol);
            entry.protocol += ')';
            out.payloadStart = transport;
    }
    if (out.payloadStart < frame.Size())
        entry.payload.assign(frame.Data() + out.payloadStart, frame.Data() + frame.Size());

    if (answers) {
        result.valid = true;
        result.fromIp = DottedAt(frame, link + 12);
        result.timestamp = (static_cast<int64_t>(entry.tsSec) * 1000000 + entry.tsUsec) * 10;
        onResult(std::move(result));
    }
    if (onLog) onLog(std::move(entry));
}

}  // namespace velnora
