#include <iostream>

#include "app/command_line.h"

int main(int argc, char** argv) {
    if (auto status = velnora::RunCommandLine(argc, argv, std::cout, std::cerr)) return *status;
    std::cerr << "velnora-connect: window not built yet\n";
    return 1;
}
