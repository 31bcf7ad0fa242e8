// Round trip of the probe-answer path: a probe built from fuzzed fields,
// quoted back by a router (Time Exceeded) or answered by the target, cut at
// a fuzzed length, must decode to the probe's own key, or to nothing when
// the cut hides it, and never to another probe's key.
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <vector>

#include "capture/decode.h"
#include "capture/probe_packets.h"

namespace {

using velnora::kBasePort;

std::vector<uint8_t> Ipv4(uint8_t protocol, uint8_t ttl) {
    return {0x45, 0, 0, 0, 0, 0, 0, 0, ttl, protocol, 0, 0, 10, 0, 0, 1, 10, 0, 0, 2};
}

// The probe as it left us, from its IP header on.
std::vector<uint8_t> Probe(int protocol, int sequence, uint16_t echoId, uint8_t ttl) {
    const auto port = static_cast<uint16_t>(kBasePort + sequence);
    std::vector<uint8_t> bytes;
    if (protocol == velnora::kProbeIcmp) {
        bytes = Ipv4(1, ttl);
        const auto echo = velnora::BuildEchoRequest(echoId, static_cast<uint16_t>(sequence));
        bytes.insert(bytes.end(), echo.begin(), echo.end());
    } else if (protocol == velnora::kProbeUdp) {
        bytes = Ipv4(17, ttl);
        const uint8_t udp[8] = {0x9C, 0x40, uint8_t(port >> 8), uint8_t(port), 0, 8, 0, 0};
        bytes.insert(bytes.end(), udp, udp + 8);
    } else {
        velnora::TcpSynProbe syn;
        syn.ttl = ttl;
        syn.sourcePort = port;
        const auto frame = velnora::BuildTcpSynFrame(syn);
        bytes.assign(frame.begin() + 14, frame.end());
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    const int protocol = data[0] % 3;
    const int space = velnora::SequenceSpace(protocol);
    const int sequence = static_cast<int>((data[1] << 16 | data[2] << 8 | data[3]) % space);
    const uint16_t echoId = static_cast<uint16_t>(data[4] << 8 | data[5]);
    const bool router = data[6] & 1;
    const size_t cut = data[7];

    std::vector<uint8_t> frame(12, 0);
    frame.push_back(0x08);
    frame.push_back(0x00);
    const auto probe = Probe(protocol, sequence, echoId, 1);
    if (router || protocol == velnora::kProbeUdp) {
        const auto outer = Ipv4(1, 64);
        frame.insert(frame.end(), outer.begin(), outer.end());
        const uint8_t icmp[8] = {uint8_t(router ? 11 : 3), uint8_t(router ? 0 : 3), 0, 0, 0, 0, 0, 0};
        frame.insert(frame.end(), icmp, icmp + 8);
        frame.insert(frame.end(), probe.begin(), probe.end());
    } else if (protocol == velnora::kProbeIcmp) {
        auto reply = probe;
        reply[20] = 0;  // echo reply keeps identifier and sequence
        frame.insert(frame.end(), reply.begin(), reply.end());
    } else {
        auto reply = probe;
        std::swap_ranges(reply.begin() + 20, reply.begin() + 22, reply.begin() + 22);  // from port 80 to our port
        reply[20 + 13] = 0x12;  // SYN ACK
        frame.insert(frame.end(), reply.begin(), reply.end());
    }
    if (cut > 0) {
        frame.resize(frame.size() - std::min(cut, frame.size()));
    } else {
        // Trailing bytes after a whole answer never change it.
        frame.insert(frame.end(), data + 8, data + size);
    }

    pcap_pkthdr header{};
    header.caplen = header.len = static_cast<bpf_u_int32>(frame.size());
    velnora::DecodeFrame(header, frame.data(), [&](velnora::SniffResult answer) {
        const auto key = velnora::ProbeKeyOf(answer, protocol, echoId);
        if (key && *key != sequence) std::abort();
        // With the frame whole, our own answer is always recognised.
        if (cut == 0 && !key) std::abort();
    }, nullptr);
    return 0;
}
