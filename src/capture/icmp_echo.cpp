#include "capture/icmp_echo.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "capture/probe_packets.h"

namespace velnora {
namespace {

using Clock = std::chrono::steady_clock;

constexpr long kStopCheckMs = 50;  // how soon a stop request ends a wait

}  // namespace

std::array<uint8_t, 8 + kEchoPayloadBytes> BuildEchoRequest(uint16_t identifier, uint16_t sequence,
                                                            std::string_view payload) {
    std::array<uint8_t, 8 + kEchoPayloadBytes> packet{};
    packet[0] = 8;
    packet[4] = static_cast<uint8_t>(identifier >> 8);
    packet[5] = static_cast<uint8_t>(identifier);
    packet[6] = static_cast<uint8_t>(sequence >> 8);
    packet[7] = static_cast<uint8_t>(sequence);
    std::memcpy(packet.data() + 8, payload.data(), std::min(payload.size(), kEchoPayloadBytes));
    const uint16_t checksum = InternetChecksum(packet.data(), packet.size());
    packet[2] = static_cast<uint8_t>(checksum >> 8);
    packet[3] = static_cast<uint8_t>(checksum);
    return packet;
}

std::optional<IcmpEcho> IcmpEcho::Open() {
    std::string error;
    std::optional<platform::ProbeSocket> socket = platform::ProbeSocket::OpenIcmp(error);
    if (!socket || !socket->ListenForIcmpErrors()) return std::nullopt;
    return IcmpEcho(std::move(*socket));
}

// A raw socket hears every answer the host gets: a random identifier keeps
// ours apart from the MTR engine's and other programs'. The datagram socket's
// is the kernel's.
IcmpEcho::IcmpEcho(platform::ProbeSocket socket) : socket_(std::move(socket)) {
    identifier_ = socket_.kind() == platform::ProbeSocket::Kind::IcmpDatagram
                      ? socket_.KernelEchoIdentifier()
                      : static_cast<uint16_t>(std::random_device{}());
}

std::optional<platform::IcmpAnswer> IcmpEcho::Ask(uint32_t target, int ttl, uint16_t sequence,
                                                  std::string_view payload, std::chrono::milliseconds timeout,
                                                  const std::function<bool()>& stopping) {
    if (ttl > 0 && !socket_.SetTtl(ttl)) return std::nullopt;
    const auto request = BuildEchoRequest(identifier_, sequence, payload);
    // An ICMP error of an earlier request can fail the next send once (the
    // kernel reports it there as well as in the error queue): the retry goes out.
    if (!socket_.SendTo(target, 0, request.data(), request.size()) &&
        !socket_.SendTo(target, 0, request.data(), request.size()))
        return std::nullopt;
    const Clock::time_point deadline = Clock::now() + timeout;
    while (!(stopping && stopping())) {
        const long left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        const auto answer = socket_.ReceiveIcmpAnswer(static_cast<int>(std::min(left, kStopCheckMs)));
        if (answer && answer->identifier == identifier_ && answer->sequence == sequence &&
            answer->destination == target)
            return answer;
    }
    return std::nullopt;
}

}  // namespace velnora
