#pragma once
// The health monitor's rules, as pure functions and small state, so that a
// table of cases can check each one without a machine that misbehaves.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/sysinfo.h"

namespace velnora {

// CPU load in percent between two samples of the system times (kernel time
// includes idle time): (1 - idle / (kernel + user)) x 100, clamped to 0..100;
// 0 when no time passed.
[[nodiscard]] double CpuLoadPercent(const platform::CpuTimes& before, const platform::CpuTimes& after);

// A spike is a load above 92 %, or a rise of more than 35 points over a
// previous load above 0 (a fresh monitor's 0 never makes a rise).
[[nodiscard]] bool IsCpuSpike(double loadPct, double previousLoadPct);

// The last gateway echoes: loss over the last 20 outcomes, latency over the
// last 20 successful round trips (which may reach further back).
class EchoWindow {
public:
    static constexpr size_t kSize = 20;
    // One echo: its round-trip time, or nothing when it failed.
    void Add(std::optional<double> rttMs);
    [[nodiscard]] double LossPercent() const;  // 0 when no echo yet
    [[nodiscard]] double MeanRttMs() const;    // 0 when no echo succeeded

private:
    std::deque<bool> ok_;
    std::deque<double> rttMs_;
};

// Counts roaming between access points. An empty BSSID means no connection,
// which forgets the last access point: reconnecting is not a roam.
class RoamTracker {
public:
    // True when the access point changed since the last connected check.
    bool Update(const std::string& bssid);

private:
    std::string previous_;
};

// "name [Código n]" plus the problem's meaning for 10, 22 and 43.
[[nodiscard]] std::string DriverProblemLine(const std::string& name, int problem);

// Which playback device is taken for a headset: the last whose name holds
// "usb", "headset", "jabra", "plantronics" or "sennheiser" in any case.
[[nodiscard]] std::optional<size_t> HeadsetIndex(const std::vector<std::string>& playbackNames);

// The headset's USB power estimate in mA from the present USB devices'
// hardware IDs: 100 unless the first ID holding "vid" also holds "jabra" or
// "plt", then 500. Used when the headset's declared power cannot be read.
[[nodiscard]] int UsbPowerEstimateMa(const std::vector<std::string>& usbHardwareIds);

// Local time of day "%H:%M:%S", the form of the record's time texts.
[[nodiscard]] std::string TimeOfDayNow();

}  // namespace velnora
