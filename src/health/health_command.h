#pragma once
// "velnora-connect health": system information and one pass of every health check.

#include <iosfwd>
#include <string>
#include <vector>

namespace velnora {

// Exit status 0; 2 on bad usage.
[[nodiscard]] int RunHealthCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace velnora
