#pragma once
// Bytes of the MTR probes, built by pure functions so that tests and fuzzers
// can check them without a socket.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace velnora {

// Probe protocols, as the MTR engine and tab number them.
enum ProbeProtocol : int { kProbeUdp = 0, kProbeIcmp = 1, kProbeTcp = 2 };

constexpr int kBasePort = 33434;

// How many distinct sequence values a probe can carry back: a port from the
// base port up to 65535 for UDP and TCP, the 16-bit echo sequence for ICMP.
// Probe sequences run modulo this, so the carried value and the key under
// which the probe waits stay equal for runs of any length.
[[nodiscard]] int SequenceSpace(int protocol, int basePort = kBasePort);
// The sequence after `sequence`, back to 0 at the end of the space.
[[nodiscard]] int NextSequence(int sequence, int protocol, int basePort = kBasePort);

// Key of the outstanding probe that a decoded answer belongs to, or nothing
// when the answer cannot be one of ours: for ICMP probes the echo sequence,
// and only when the echo identifier is ours (another program's ping must not
// answer our probe); for UDP and TCP the carried port minus the base port,
// and only for answers that quote or come from UDP or TCP.
struct SniffResult;
[[nodiscard]] std::optional<int> ProbeKeyOf(const SniffResult& answer, int protocol,
                                            uint16_t echoIdentifier, int basePort = kBasePort);

// Internet checksum, RFC 1071: one's complement of the one's-complement sum
// of 16-bit words, starting from a partial sum (for pseudo-headers).
[[nodiscard]] uint16_t InternetChecksum(const uint8_t* data, size_t length, uint32_t partial = 0);

// "MTR_SEQ=<seq>", the UDP probe payload.
[[nodiscard]] std::string UdpProbePayload(int sequence);

// 32-byte ICMP echo request: type 8, code 0, identifier and sequence, 24 zero bytes.
[[nodiscard]] std::array<uint8_t, 32> BuildEchoRequest(uint16_t identifier, uint16_t sequence);

struct TcpSynProbe {
    std::array<uint8_t, 6> destinationMac{};
    std::array<uint8_t, 6> sourceMac{};
    uint32_t sourceIp = 0;       // network order
    uint32_t destinationIp = 0;  // network order
    uint8_t ttl = 0;
    uint16_t ipIdentification = 0;
    uint16_t sourcePort = 0;     // base port + sequence
    uint32_t sequenceNumber = 0; // the probe sequence
};

// 54-byte Ethernet + IPv4 + TCP SYN frame to port 80 with valid checksums.
[[nodiscard]] std::array<uint8_t, 54> BuildTcpSynFrame(const TcpSynProbe& probe);

}  // namespace velnora
