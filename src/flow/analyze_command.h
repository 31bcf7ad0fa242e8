#pragma once
// "velnora-connect analyze FILE [--json]": a capture file through the flow
// engine, exactly as a live capture goes, then calls, streams and statistics.

#include <iosfwd>
#include <string>
#include <vector>

namespace velnora {

// Exit status 0 on success; 1 when the file cannot be read; 2 on bad usage.
[[nodiscard]] int RunAnalyzeCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace velnora
