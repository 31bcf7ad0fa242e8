#pragma once
// ICMP echo requests with a payload of our own, sent one at a time through a
// probe socket, and the wait for each one's answer: the health monitor's
// gateway echo and the NAT trace both ask this way.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/probe_socket.h"

namespace velnora {

inline constexpr size_t kEchoPayloadBytes = 32;

// An echo request: 8-byte header, then `payload` padded with zeros (or cut) to 32 bytes.
[[nodiscard]] std::array<uint8_t, 8 + kEchoPayloadBytes> BuildEchoRequest(uint16_t identifier, uint16_t sequence,
                                                                          std::string_view payload);

class IcmpEcho {
public:
    // An ICMP socket (raw when allowed, else the unprivileged datagram
    // socket) that also hears the ICMP errors its requests cause; nothing
    // when neither kind can be had.
    [[nodiscard]] static std::optional<IcmpEcho> Open();

    // Sends one request to `target` (network order) with this TTL (0: the
    // system's) and waits up to `timeout` for its echo reply or an ICMP
    // error that quotes it. `stopping`, asked every 50 ms, ends the wait
    // early. Nothing when the request could not leave, on time-out, or when
    // stopped. Another program's echoes (or ours to another host) are passed
    // over: the answer must carry our identifier and sequence and name `target`.
    [[nodiscard]] std::optional<platform::IcmpAnswer> Ask(uint32_t target, int ttl, uint16_t sequence,
                                                          std::string_view payload, std::chrono::milliseconds timeout,
                                                          const std::function<bool()>& stopping);

private:
    explicit IcmpEcho(platform::ProbeSocket socket);
    platform::ProbeSocket socket_;
    uint16_t identifier_ = 0;  // the kernel's on a datagram socket, else drawn at random
};

}  // namespace velnora
