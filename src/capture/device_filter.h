#pragma once
// The capture-device list the MTR tab offers: the capture
// devices that match an adapter of the machine.

#include <string>
#include <vector>

#include "capture/capture_device.h"

namespace velnora {

// The one entry when the capture library lists nothing; on Linux the
// capture library to check is libpcap.
inline constexpr char kNoCaptureDevice[] = "Nenhum dispositivo encontrado (Verifique libpcap)";

// Keeps, in order, each device whose lower-cased description and some
// adapter line cut at its first " (" and lower-cased contain one another (an
// empty text is contained in any). No device kept: the whole list. Still
// empty: one entry with an empty name and kNoCaptureDevice.
[[nodiscard]] std::vector<CaptureDevice> FilterCaptureDevices(
    const std::vector<CaptureDevice>& devices, const std::vector<std::string>& adapterNames);

}  // namespace velnora
