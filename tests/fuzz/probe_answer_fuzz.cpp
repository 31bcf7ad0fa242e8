// Round trip of the probe-answer path: a probe built from fuzzed fields,
// quoted back by a router (Time Exceeded) or answered by the target, cut at
// a fuzzed length, must decode to the probe's own key, or to nothing when
// the cut hides it, and never to another probe's key; and a run with another
// identity (a second run at the same time) must never take it.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "capture/decode.h"
#include "capture/probe_packets.h"

namespace {

using velnora::kBasePort;

constexpr uint8_t kClient[4] = {10, 0, 0, 1}, kTarget[4] = {10, 0, 0, 2};
constexpr uint16_t kUdpSourcePort = 40000;

std::vector<uint8_t> Ipv4(uint8_t protocol, uint8_t ttl, const uint8_t* from, const uint8_t* to) {
    std::vector<uint8_t> header = {0x45, 0, 0, 0, 0, 0, 0, 0, ttl, protocol, 0, 0};
    header.insert(header.end(), from, from + 4);
    header.insert(header.end(), to, to + 4);
    return header;
}

uint32_t Address(const uint8_t* bytes) {
    uint32_t address;
    std::memcpy(&address, bytes, 4);
    return address;
}

// The probe as it left us, from its IP header on.
std::vector<uint8_t> Probe(const velnora::ProbeIdentity& ours, int sequence, uint8_t ttl) {
    const auto port = static_cast<uint16_t>(kBasePort + sequence);
    std::vector<uint8_t> bytes;
    if (ours.protocol == velnora::kProbeIcmp) {
        bytes = Ipv4(1, ttl, kClient, kTarget);
        const auto echo = velnora::BuildEchoRequest(ours.echoIdentifier, static_cast<uint16_t>(sequence));
        bytes.insert(bytes.end(), echo.begin(), echo.end());
    } else if (ours.protocol == velnora::kProbeUdp) {
        bytes = Ipv4(17, ttl, kClient, kTarget);
        const uint8_t udp[8] = {uint8_t(kUdpSourcePort >> 8), uint8_t(kUdpSourcePort), uint8_t(port >> 8),
                                uint8_t(port), 0, 8, 0, 0};
        bytes.insert(bytes.end(), udp, udp + 8);
    } else {
        velnora::TcpSynProbe syn;
        syn.ttl = ttl;
        syn.sourcePort = port;
        syn.sourceIp = Address(kClient);
        syn.destinationIp = Address(kTarget);
        syn.sequenceNumber = velnora::TcpProbeSequence(ours.tcpTag, sequence);
        const auto frame = velnora::BuildTcpSynFrame(syn);
        bytes.assign(frame.begin() + 14, frame.end());
    }
    return bytes;
}

// The target's own answer to an echo request or a SYN: addresses swapped,
// an echo reply, or a SYN-ACK from port 80 acknowledging the SYN.
std::vector<uint8_t> TargetAnswer(std::vector<uint8_t> reply, velnora::ProbeProtocol protocol) {
    std::swap_ranges(reply.begin() + 12, reply.begin() + 16, reply.begin() + 16);
    if (protocol == velnora::kProbeIcmp) {
        reply[20] = 0;  // echo reply keeps identifier and sequence
        return reply;
    }
    std::swap_ranges(reply.begin() + 20, reply.begin() + 22, reply.begin() + 22);  // from port 80 to our port
    const uint32_t ack = (uint32_t(reply[24]) << 24 | reply[25] << 16 | reply[26] << 8 | reply[27]) + 1;
    for (int i = 0; i < 4; ++i) reply[28 + i] = uint8_t(ack >> (24 - 8 * i));
    reply[20 + 13] = 0x12;  // SYN ACK
    return reply;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 10) return 0;
    velnora::ProbeIdentity ours;
    ours.protocol = velnora::kProbeProtocols[data[0] % 3];
    ours.target = Address(kTarget);
    ours.udpSourcePort = kUdpSourcePort;
    ours.echoIdentifier = static_cast<uint16_t>(data[4] << 8 | data[5]);
    ours.tcpTag = static_cast<uint16_t>(data[8] << 8 | data[9]);
    const int space = velnora::SequenceSpace(ours.protocol);
    const int sequence = static_cast<int>((data[1] << 16 | data[2] << 8 | data[3]) % space);
    const bool router = data[6] & 1;
    const size_t cut = data[7];
    // A second run: another socket, echo identifier and TCP tag.
    velnora::ProbeIdentity other = ours;
    other.udpSourcePort = kUdpSourcePort + 1;
    other.echoIdentifier = static_cast<uint16_t>(ours.echoIdentifier + 1);
    other.tcpTag = static_cast<uint16_t>(ours.tcpTag + 1);

    std::vector<uint8_t> frame(12, 0);
    frame.push_back(0x08);
    frame.push_back(0x00);
    const auto probe = Probe(ours, sequence, 1);
    if (router || ours.protocol == velnora::kProbeUdp) {
        const uint8_t router1[4] = {10, 0, 9, 1};
        const auto outer = Ipv4(1, 64, router ? router1 : kTarget, kClient);
        frame.insert(frame.end(), outer.begin(), outer.end());
        const uint8_t icmp[8] = {uint8_t(router ? 11 : 3), uint8_t(router ? 0 : 3), 0, 0, 0, 0, 0, 0};
        frame.insert(frame.end(), icmp, icmp + 8);
        frame.insert(frame.end(), probe.begin(), probe.end());
    } else {
        const auto reply = TargetAnswer(probe, ours.protocol);
        frame.insert(frame.end(), reply.begin(), reply.end());
    }
    if (cut > 0) {
        frame.resize(frame.size() - std::min(cut, frame.size()));
    } else {
        // Trailing bytes after a whole answer never change it.
        frame.insert(frame.end(), data + 10, data + size);
    }

    pcap_pkthdr header{};
    header.caplen = header.len = static_cast<bpf_u_int32>(frame.size());
    velnora::DecodeFrame(header, frame.data(), [&](velnora::SniffResult answer) {
        const auto key = velnora::ProbeKeyOf(answer, ours);
        if (key && *key != sequence) std::abort();
        // With the frame whole, our own answer is always recognised.
        if (cut == 0 && !key) std::abort();
        if (velnora::ProbeKeyOf(answer, other)) std::abort();
    }, nullptr);
    return 0;
}
