#pragma once
// "velnora-connect checkip": one WAN diagnosis on the command line.

#include <cstddef>
#include <iosfwd>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "wan/wan_diag_result.h"

namespace velnora {

// The endpoints a diagnosis from the command line uses in place of the
// settings file's (also taken by "report --checkip").
struct WanEndpointOptions {
    std::vector<std::string> ipUrls;       // replace the settings' check-IP services when given
    std::vector<std::string> stunServers;  // replace the settings' STUN servers when given
    std::string geoUrl;
    std::string traceTarget;
};

// Takes args[i] when it is an endpoint option, its value with it (i moves
// past it). Returns false when it is not one; error is set when its value is missing.
bool TakeEndpointOption(const std::vector<std::string>& args, size_t& i, WanEndpointOptions& options,
                        std::string& error);

// One diagnosis with those endpoints; on a terminal, the step under way on err.
[[nodiscard]] WanDiagResult DiagnoseWan(const WanEndpointOptions& options, std::ostream& err);

[[nodiscard]] nlohmann::ordered_json WanJson(const WanDiagResult& result);

// Exit status 0 when the diagnosis ran (whatever it found); 2 on bad usage.
[[nodiscard]] int RunCheckIpCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace velnora
