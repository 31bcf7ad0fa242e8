#pragma once
// ICMP echo requests with a chosen TTL, and the answers to them, by whatever
// road this process has: a raw ICMP socket (with the rights), the kernel's
// ICMP datagram socket (ICMP errors through IP_RECVERR), or, where neither
// is open to us (no rights, and net.ipv4.ping_group_range leaves our group
// out), frames sent and answers captured through the capture helper.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/probe_socket.h"

namespace velnora {

class EchoChannel {
public:
    // The first road that opens towards `target` (network order); null, with
    // error, when none does.
    [[nodiscard]] static std::unique_ptr<EchoChannel> Open(uint32_t target, std::string& error);
    virtual ~EchoChannel() = default;

    // The identifier our requests carry on the wire: `wanted`, except on the
    // datagram socket, whose identifier the kernel sets.
    [[nodiscard]] virtual uint16_t Identifier(uint16_t wanted) const = 0;
    // Sends one whole ICMP echo request (checksum included) to the target.
    virtual bool Send(int ttl, const uint8_t* icmp, size_t length) = 0;
    // The next answer to an echo request (a reply, or an ICMP error quoting
    // one) within timeoutMs; the caller matches identifier and sequence.
    [[nodiscard]] virtual std::optional<platform::IcmpAnswer> Receive(int timeoutMs) = 0;
};

}  // namespace velnora
