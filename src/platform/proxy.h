#pragma once
// The proxy that the desktop asks programs to use, as one setting: on or off,
// and the server text (one "host:port", or a per-protocol list
// "http=...;https=...", the way Windows keeps its Internet Settings).

#include <string>
#include <string_view>
#include <vector>

namespace velnora::platform {

struct ProxySetting {
    bool enabled = false;
    std::string server;  // "" when on without a server named
};

// The proxy variables of the environment (http_proxy, https_proxy, all_proxy,
// lower case first, as curl reads them), else GNOME's manual proxy when a
// desktop session has one. Credentials inside a proxy URL are never kept.
[[nodiscard]] ProxySetting ReadSystemProxy();

// One proxy server named for a protocol ("http", "https", "socks", "all").
struct ProxyEntry {
    std::string protocol;
    std::string server;
};

// The server text for the entries that name a server: that server alone when
// they all agree, else "protocol=server" joined with ";".
[[nodiscard]] std::string ProxyServerText(const std::vector<ProxyEntry>& entries);

// A proxy URL or "host:port" without the "user:password@" part.
[[nodiscard]] std::string WithoutCredentials(std::string_view proxy);

}  // namespace velnora::platform
