#include "capture/probe_packets.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "capture/sniff_result.h"

namespace velnora {
namespace {

void Put16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value);
}

void Put32(uint8_t* at, uint32_t value) {
    Put16(at, static_cast<uint16_t>(value >> 16));
    Put16(at + 2, static_cast<uint16_t>(value));
}

// Addresses arrive in network order and go to the frame byte for byte.
void PutAddress(uint8_t* at, uint32_t networkOrder) { std::memcpy(at, &networkOrder, 4); }

}  // namespace

const char* ProbeProtocolName(ProbeProtocol protocol) {
    switch (protocol) {
        case kProbeIcmp: return "icmp";
        case kProbeTcp: return "tcp";
        default: return "udp";
    }
}

std::optional<ProbeProtocol> ParseProbeProtocol(std::string_view name) {
    for (ProbeProtocol protocol : kProbeProtocols) {
        const std::string_view ours = ProbeProtocolName(protocol);
        if (name.size() == ours.size() &&
            std::equal(name.begin(), name.end(), ours.begin(),
                       [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; }))
            return protocol;
    }
    return std::nullopt;
}

int SequenceSpace(ProbeProtocol protocol, int basePort) {
    return protocol == kProbeIcmp ? 65536 : 65536 - basePort;
}

int NextSequence(int sequence, ProbeProtocol protocol, int basePort) {
    return (sequence + 1) % SequenceSpace(protocol, basePort);
}

namespace {

constexpr int kIpIcmp = 1, kIpTcp = 6, kIpUdp = 17;

int IpProtocolOf(ProbeProtocol probeProtocol) {
    switch (probeProtocol) {
        case kProbeIcmp: return kIpIcmp;
        case kProbeTcp: return kIpTcp;
        default: return kIpUdp;
    }
}

bool CarriesOurIdentifier(const SniffResult& answer, const ProbeIdentity& ours, int key) {
    switch (ours.protocol) {
        case kProbeIcmp: return answer.echoId == ours.echoIdentifier;
        case kProbeUdp: return answer.probeSourcePort == ours.udpSourcePort;
        default:
            return answer.probeTcpSequence == static_cast<int64_t>(TcpProbeSequence(ours.tcpTag, key));
    }
}

}  // namespace

std::optional<int> ProbeKeyOf(const SniffResult& answer, const ProbeIdentity& ours) {
    if (!answer.valid || answer.probeProtocol != IpProtocolOf(ours.protocol) ||
        answer.probeTarget != ours.target)
        return std::nullopt;
    const int key = ours.protocol == kProbeIcmp ? answer.origSeq : answer.origSeq - ours.basePort;
    if (key < 0 || key >= SequenceSpace(ours.protocol, ours.basePort)) return std::nullopt;
    if (!CarriesOurIdentifier(answer, ours, key)) return std::nullopt;
    return key;
}

uint32_t TcpProbeSequence(uint16_t tag, int sequence) {
    return static_cast<uint32_t>(tag) << 16 | static_cast<uint16_t>(sequence);
}

uint16_t InternetChecksum(const uint8_t* data, size_t length, uint32_t partial) {
    uint64_t sum = partial;
    for (size_t i = 0; i + 1 < length; i += 2) sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
    if (length % 2) sum += static_cast<uint32_t>(data[length - 1] << 8);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

std::string UdpProbePayload(int sequence) { return "MTR_SEQ=" + std::to_string(sequence); }

std::array<uint8_t, 32> BuildEchoRequest(uint16_t identifier, uint16_t sequence) {
    std::array<uint8_t, 32> packet{};
    packet[0] = 8;
    Put16(&packet[4], identifier);
    Put16(&packet[6], sequence);
    Put16(&packet[2], InternetChecksum(packet.data(), packet.size()));
    return packet;
}

namespace {

// Writes the Ethernet II and 20-byte IPv4 headers of a frame whose IPv4
// packet is ipLength bytes long; returns where the IPv4 header starts.
uint8_t* WriteHeaders(uint8_t* frame, const FramePath& path, uint8_t protocol, size_t ipLength) {
    std::memcpy(frame, path.destinationMac.data(), 6);
    std::memcpy(frame + 6, path.sourceMac.data(), 6);
    Put16(frame + 12, 0x0800);

    uint8_t* ip = frame + 14;
    ip[0] = 0x45;
    Put16(ip + 2, static_cast<uint16_t>(ipLength));
    Put16(ip + 4, path.ipIdentification);
    ip[8] = path.ttl;
    ip[9] = protocol;
    PutAddress(ip + 12, path.sourceIp);
    PutAddress(ip + 16, path.destinationIp);
    Put16(ip + 10, InternetChecksum(ip, 20));
    return ip;
}

}  // namespace

std::array<uint8_t, 54> BuildTcpSynFrame(const TcpSynProbe& probe) {
    std::array<uint8_t, 54> frame{};
    uint8_t* ip = WriteHeaders(frame.data(), probe, kIpTcp, 40);

    uint8_t* tcp = ip + 20;
    Put16(tcp, probe.sourcePort);
    Put16(tcp + 2, 80);
    Put32(tcp + 4, probe.sequenceNumber);
    tcp[12] = 5 << 4;
    tcp[13] = 0x02;  // SYN
    Put16(tcp + 14, 8192);
    // Pseudo-header: source, destination, zero, protocol 6, TCP length 20.
    uint8_t pseudo[12] = {};
    std::memcpy(pseudo, ip + 12, 8);
    pseudo[9] = 6;
    pseudo[11] = 20;
    uint32_t partial = 0;
    for (int i = 0; i < 12; i += 2) partial += static_cast<uint32_t>(pseudo[i] << 8 | pseudo[i + 1]);
    Put16(tcp + 16, InternetChecksum(tcp, 20, partial));
    return frame;
}

std::vector<uint8_t> BuildIcmpFrame(const FramePath& path, const uint8_t* icmp, size_t length) {
    std::vector<uint8_t> frame(14 + 20 + length);
    uint8_t* ip = WriteHeaders(frame.data(), path, kIpIcmp, 20 + length);
    std::memcpy(ip + 20, icmp, length);
    return frame;
}

}  // namespace velnora
