#pragma once
// The command-line front-end: the same engines as the window, for support
// staff working over SSH and for scripted checks.

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace velnora {

using CommandArgs = std::vector<std::string>;

// Runs the action that argv names and returns its exit status; returns
// nothing when argv asks for the desktop program (no arguments).
[[nodiscard]] std::optional<int> RunCommandLine(int argc, char** argv, std::ostream& out,
                                                std::ostream& err);

}  // namespace velnora
