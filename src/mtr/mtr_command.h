#pragma once
// "velnora-connect mtr HOST": one MTR run in report mode, like `mtr -r`.

#include <iosfwd>
#include <string>
#include <vector>

namespace velnora {

// Exit status 0 on success; 1 when the run cannot start; 2 on bad usage.
[[nodiscard]] int RunMtrCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace velnora
