#pragma once
// Runs a shell command and returns what it wrote on its standard output.

#include <cstdio>
#include <string>

namespace velnora::test {

inline std::string RunText(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
    return out;
}

}  // namespace velnora::test
