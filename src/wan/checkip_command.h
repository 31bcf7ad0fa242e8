#pragma once
// "velnora-connect checkip": one WAN diagnosis on the command line.

#include <iosfwd>
#include <string>
#include <vector>

namespace velnora {

// Exit status 0 when the diagnosis ran (whatever it found); 2 on bad usage.
[[nodiscard]] int RunCheckIpCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace velnora
