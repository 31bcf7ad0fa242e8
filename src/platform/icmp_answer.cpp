// The raw ICMP socket's answers, read without a socket in sight.
#include <cstring>

#include "platform/probe_socket.h"

namespace velnora::platform {
namespace {

constexpr uint8_t kEchoReply = 0;
constexpr uint8_t kUnreachable = 3;
constexpr uint8_t kEchoRequest = 8;
constexpr uint8_t kTimeExceeded = 11;
constexpr uint8_t kProtocolIcmp = 1;

uint16_t Word(const uint8_t* at) { return static_cast<uint16_t>(at[0] << 8 | at[1]); }

uint32_t Address(const uint8_t* at) {
    uint32_t networkOrder = 0;
    std::memcpy(&networkOrder, at, 4);
    return networkOrder;
}

// Length of the IPv4 header at `ip` carrying ICMP, when `available` bytes
// hold it and 8 bytes of ICMP after it; 0 otherwise.
size_t IcmpHeaderOffset(const uint8_t* ip, size_t available) {
    if (available < 20 || ip[0] >> 4 != 4 || ip[9] != kProtocolIcmp) return 0;
    const size_t headerLength = static_cast<size_t>(ip[0] & 0x0F) * 4;
    if (headerLength < 20 || available < headerLength + 8) return 0;
    return headerLength;
}

}  // namespace

std::optional<IcmpAnswer> ParseIcmpPacket(const uint8_t* packet, size_t length) {
    const size_t icmp = IcmpHeaderOffset(packet, length);
    if (icmp == 0) return std::nullopt;
    IcmpAnswer answer;
    answer.from = Address(packet + 12);
    answer.type = packet[icmp];
    answer.code = packet[icmp + 1];
    if (answer.type == kEchoReply) {
        answer.identifier = Word(packet + icmp + 4);
        answer.sequence = Word(packet + icmp + 6);
        answer.destination = answer.from;
        return answer;
    }
    if (answer.type != kUnreachable && answer.type != kTimeExceeded) return std::nullopt;
    // The error quotes our request's IPv4 header and the first 8 bytes after it.
    const uint8_t* quoted = packet + icmp + 8;
    const size_t quotedIcmp = IcmpHeaderOffset(quoted, length - icmp - 8);
    if (quotedIcmp == 0 || quoted[quotedIcmp] != kEchoRequest) return std::nullopt;
    answer.identifier = Word(quoted + quotedIcmp + 4);
    answer.sequence = Word(quoted + quotedIcmp + 6);
    answer.destination = Address(quoted + 16);
    return answer;
}

}  // namespace velnora::platform
