#pragma once
// One ICMP echo to the gateway, as the health monitor sends it.

#include <cstdint>
#include <functional>
#include <optional>

namespace velnora {

struct GatewayEchoResult {
    enum class Outcome {
        NotSent,   // no ICMP socket could be had: the echo windows stay as they are
        Answered,
        Lost,      // no reply within the time-out
    } outcome = Outcome::NotSent;
    std::optional<double> rttMs;  // when answered
};

// Sends one echo request with the monitor's 32-byte payload ("Velnora Health
// Local Echo" and 7 zero bytes) to `gateway` (network order) and waits up to
// timeoutMs for its reply. `stopping` ends the wait early; the echo then
// counts for nothing (NotSent), as the program is going away.
[[nodiscard]] GatewayEchoResult SendGatewayEcho(uint32_t gateway, uint16_t sequence, int timeoutMs,
                                                const std::function<bool()>& stopping);

}  // namespace velnora
