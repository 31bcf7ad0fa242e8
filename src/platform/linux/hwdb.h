#pragma once
// udev's hardware database: names of devices by their modalias.

#include <string>

namespace velnora::platform::linux_impl {

// "Vendor Model" (either alone when the other is unknown); "" when unknown.
// Looked up once per modalias.
[[nodiscard]] std::string HardwareModel(const std::string& modalias);

}  // namespace velnora::platform::linux_impl
