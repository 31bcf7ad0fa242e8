#include "capture/device_filter.h"

#include <algorithm>

namespace velnora {
namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return text;
}

bool Matches(const std::string& description, const std::string& adapterLine) {
    std::string adapter = adapterLine.substr(0, adapterLine.find(" ("));
    adapter = Lower(std::move(adapter));
    const std::string device = Lower(description);
    return device.find(adapter) != std::string::npos || adapter.find(device) != std::string::npos;
}

}  // namespace

std::vector<CaptureDevice> FilterCaptureDevices(const std::vector<CaptureDevice>& devices,
                                                const std::vector<std::string>& adapterNames) {
    std::vector<CaptureDevice> kept;
    for (const CaptureDevice& device : devices) {
        const bool match = std::any_of(adapterNames.begin(), adapterNames.end(),
                                       [&](const std::string& line) { return Matches(device.description, line); });
        if (match) kept.push_back(device);
    }
    if (kept.empty()) kept = devices;
    if (kept.empty()) kept.push_back({"", kNoCaptureDevice});
    return kept;
}

}  // namespace velnora
