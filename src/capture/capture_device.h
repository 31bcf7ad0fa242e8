#pragma once

#include <string>

namespace velnora {

// One capture interface as the capture library lists it.
struct CaptureDevice {
    std::string name;         // device name used to open it, e.g. "enp3s0"
    std::string description;  // what the user sees, e.g. "enp3s0 (Intel Corporation I219-LM)"
};

}  // namespace velnora
