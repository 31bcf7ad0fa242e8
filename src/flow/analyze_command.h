#pragma once
// "velnora-connect analyze FILE [--json] [--local-ip A.B.C.D]": a capture file
// through the flow engine, exactly as a live capture goes, then calls, streams
// and statistics. --local-ip names the capturing machine's address, which
// makes calls to it incoming (without it every call counts as outgoing).

#include <iosfwd>
#include <string>
#include <vector>

namespace velnora {

// Exit status 0 on success; 1 when the file cannot be read; 2 on bad usage.
[[nodiscard]] int RunAnalyzeCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace velnora
