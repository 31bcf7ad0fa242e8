#pragma once
// What one WAN diagnosis runs with: the endpoints it asks, a request to stop
// early (the program is quitting), and where it reports the step under way.

#include <functional>
#include <stop_token>
#include <string>
#include <vector>

namespace velnora {

struct Settings;

struct WanEndpoints {
    std::vector<std::string> checkIpUrls;  // public-address services, tried in order
    std::string geoIpUrl;                  // geolocation: the public address is appended
    std::vector<std::string> stunServers;  // "host:port"; the first two are used
    std::string traceTarget;               // public address the NAT trace aims at
};

[[nodiscard]] WanEndpoints EndpointsFromSettings(const Settings& settings);

struct WanRun {
    WanEndpoints endpoints;
    std::stop_token stop;
    std::function<void(const std::string& step)> onStep;

    void Step(const std::string& text) const {
        if (onStep) onStep(text);
    }
    [[nodiscard]] bool Stopped() const { return stop.stop_requested(); }
};

}  // namespace velnora
