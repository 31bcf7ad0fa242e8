#pragma once
// The way to a destination for frames we build ourselves (TCP SYN probes,
// and echo requests where no ICMP socket is open to us): the route's
// interface, the next hop's hardware address, our adapter's hardware address
// and IPv4 address.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "capture/probe_packets.h"

namespace velnora {

struct RoutedFramePath {
    FramePath path;           // ttl left 0: set per frame
    std::string device;       // the route's interface, to capture and inject on
};

// Looks the way up; the next hop's (else the destination's own) hardware
// address is asked for when unknown, each wait up to 1 s and ended early
// when `stopping` says so. Nothing when there is no route, no neighbour or
// no adapter.
[[nodiscard]] std::optional<RoutedFramePath> LookupFramePath(uint32_t destination,
                                                             const std::function<bool()>& stopping);

}  // namespace velnora
