#pragma once
// Bytes of the MTR probes, built by pure functions so that tests and fuzzers
// can check them without a socket.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velnora {

// Probe protocols, as the MTR engine and tab number them.
enum ProbeProtocol : int { kProbeUdp = 0, kProbeIcmp = 1, kProbeTcp = 2 };
inline constexpr ProbeProtocol kProbeProtocols[] = {kProbeUdp, kProbeIcmp, kProbeTcp};

// "udp", "icmp" or "tcp": the protocol's name on the command line and in
// capture file names (the MTR tab shows it in capitals).
[[nodiscard]] const char* ProbeProtocolName(ProbeProtocol protocol);
// The protocol of a name, in any case; nothing for another text.
[[nodiscard]] std::optional<ProbeProtocol> ParseProbeProtocol(std::string_view name);

constexpr int kBasePort = 33434;

// How many distinct sequence values a probe can carry back: a port from the
// base port up to 65535 for UDP and TCP, the 16-bit echo sequence for ICMP.
// Probe sequences run modulo this, so the carried value and the key under
// which the probe waits stay equal for runs of any length.
[[nodiscard]] int SequenceSpace(ProbeProtocol protocol, int basePort = kBasePort);
// The sequence after `sequence`, back to 0 at the end of the space.
[[nodiscard]] int NextSequence(int sequence, ProbeProtocol protocol, int basePort = kBasePort);

// What marks one run's probes, so that its answers are told apart from other
// programs' traffic and from a second run's (the window and a command-line
// run at once): every run sends from its own UDP socket, echo identifier and
// TCP sequence tag, and every answer names the address the probe went to.
struct ProbeIdentity {
    ProbeProtocol protocol = kProbeUdp;
    uint32_t target = 0;          // the probes' destination, network order
    uint16_t udpSourcePort = 0;   // UDP: the local port of the probe socket
    uint16_t echoIdentifier = 0;  // ICMP: identifier of our echo requests
    uint16_t tcpTag = 0;          // TCP: high half of every SYN's sequence number
    int basePort = kBasePort;
};

// Key of the outstanding probe that a decoded answer belongs to, or nothing
// when the answer is not to one of this run's probes: it must name our
// protocol and target, and carry our identifier (echo identifier, UDP source
// port, TCP tag); the key is then the echo sequence, or the carried port
// minus the base port.
struct SniffResult;
[[nodiscard]] std::optional<int> ProbeKeyOf(const SniffResult& answer, const ProbeIdentity& ours);

// Sequence number of a TCP SYN probe: the run's tag above the probe's
// sequence (which fits 16 bits: SequenceSpace of TCP is below 65536).
[[nodiscard]] uint32_t TcpProbeSequence(uint16_t tag, int sequence);

// Internet checksum, RFC 1071: one's complement of the one's-complement sum
// of 16-bit words, starting from a partial sum (for pseudo-headers).
[[nodiscard]] uint16_t InternetChecksum(const uint8_t* data, size_t length, uint32_t partial = 0);

// "MTR_SEQ=<seq>", the UDP probe payload.
[[nodiscard]] std::string UdpProbePayload(int sequence);

// 32-byte ICMP echo request: type 8, code 0, identifier and sequence, 24 zero bytes.
[[nodiscard]] std::array<uint8_t, 32> BuildEchoRequest(uint16_t identifier, uint16_t sequence);

// Where a frame built by hand goes: the hardware addresses of the next hop
// and of our adapter, our address and the destination's, and the IPv4
// header's TTL and identification.
struct FramePath {
    std::array<uint8_t, 6> destinationMac{};
    std::array<uint8_t, 6> sourceMac{};
    uint32_t sourceIp = 0;       // network order
    uint32_t destinationIp = 0;  // network order
    uint8_t ttl = 0;
    uint16_t ipIdentification = 0;
};

struct TcpSynProbe : FramePath {
    uint16_t sourcePort = 0;     // base port + sequence
    uint32_t sequenceNumber = 0; // the probe sequence
};

// 54-byte Ethernet + IPv4 + TCP SYN frame to port 80 with valid checksums.
[[nodiscard]] std::array<uint8_t, 54> BuildTcpSynFrame(const TcpSynProbe& probe);

// Ethernet + IPv4 frame (protocol ICMP, valid header checksum) around an
// ICMP message that is already whole: an echo request sent as a frame.
[[nodiscard]] std::vector<uint8_t> BuildIcmpFrame(const FramePath& path, const uint8_t* icmp, size_t length);

}  // namespace velnora
