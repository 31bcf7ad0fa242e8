#include "platform/proxy.h"

namespace velnora::platform {

std::string WithoutCredentials(std::string_view proxy) {
    const size_t scheme = proxy.find("://");
    const size_t hostStart = scheme == std::string_view::npos ? 0 : scheme + 3;
    const size_t hostEnd = proxy.find_first_of("/?#", hostStart);
    const std::string_view authority = proxy.substr(hostStart, hostEnd - hostStart);
    const size_t at = authority.rfind('@');
    if (at == std::string_view::npos) return std::string(proxy);
    return std::string(proxy.substr(0, hostStart)) + std::string(proxy.substr(hostStart + at + 1));
}

std::string ProxyServerText(const std::vector<ProxyEntry>& entries) {
    bool allAgree = true;
    for (const ProxyEntry& entry : entries) allAgree = allAgree && entry.server == entries.front().server;
    if (entries.empty()) return {};
    if (allAgree) return entries.front().server;
    std::string text;
    for (const ProxyEntry& entry : entries) {
        if (!text.empty()) text += ';';
        text += entry.protocol + "=" + entry.server;
    }
    return text;
}

}  // namespace velnora::platform
