#include "health/gateway_echo.h"

#include <array>
#include <chrono>
#include <cstring>
#include <random>
#include <string>

#include "capture/probe_packets.h"
#include "platform/probe_socket.h"

namespace velnora {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kPayload[] = "Velnora Health Local Echo";  // 25 bytes, then 7 zero bytes
constexpr int kStopCheckMs = 100;

std::array<uint8_t, 40> EchoRequest(uint16_t identifier, uint16_t sequence) {
    std::array<uint8_t, 40> packet{};
    packet[0] = 8;
    packet[4] = static_cast<uint8_t>(identifier >> 8);
    packet[5] = static_cast<uint8_t>(identifier);
    packet[6] = static_cast<uint8_t>(sequence >> 8);
    packet[7] = static_cast<uint8_t>(sequence);
    std::memcpy(packet.data() + 8, kPayload, sizeof kPayload - 1);
    const uint16_t checksum = InternetChecksum(packet.data(), packet.size());
    packet[2] = static_cast<uint8_t>(checksum >> 8);
    packet[3] = static_cast<uint8_t>(checksum);
    return packet;
}

}  // namespace

GatewayEchoResult SendGatewayEcho(uint32_t gateway, uint16_t sequence, int timeoutMs,
                                  const std::function<bool()>& stopping) {
    GatewayEchoResult result;
    std::string error;
    std::optional<platform::ProbeSocket> socket = platform::ProbeSocket::OpenIcmp(error);
    if (!socket) return result;
    // A raw socket hears every echo reply of the host: a random identifier
    // keeps ours apart from other programs'; the datagram socket's is the kernel's.
    const uint16_t identifier = socket->kind() == platform::ProbeSocket::Kind::IcmpDatagram
                                    ? socket->KernelEchoIdentifier()
                                    : static_cast<uint16_t>(std::random_device{}());
    const auto request = EchoRequest(identifier, sequence);
    const Clock::time_point sent = Clock::now();
    if (!socket->SendTo(gateway, 0, request.data(), request.size())) {
        result.outcome = GatewayEchoResult::Outcome::Lost;
        return result;
    }
    const Clock::time_point deadline = sent + std::chrono::milliseconds(timeoutMs);
    while (!(stopping && stopping())) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            result.outcome = GatewayEchoResult::Outcome::Lost;
            return result;
        }
        const auto answer = socket->ReceiveIcmpAnswer(static_cast<int>(std::min<long>(left, kStopCheckMs)));
        if (answer && answer->type == 0 && answer->identifier == identifier && answer->sequence == sequence &&
            answer->from == gateway) {
            result.outcome = GatewayEchoResult::Outcome::Answered;
            result.rttMs = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
            return result;
        }
    }
    return result;  // stopping: counts for nothing
}

}  // namespace velnora
