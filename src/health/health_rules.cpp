#include "health/health_rules.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <numeric>

#include "paths/paths.h"

namespace velnora {
namespace {

constexpr double kSpikeLoadPct = 92.0;
constexpr double kSpikeRisePct = 35.0;

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool HoldsAny(const std::string& text, std::initializer_list<const char*> words) {
    return std::any_of(words.begin(), words.end(),
                       [&](const char* word) { return text.find(word) != std::string::npos; });
}

}  // namespace

double CpuLoadPercent(const platform::CpuTimes& before, const platform::CpuTimes& after) {
    const double idle = static_cast<double>(after.idle - before.idle);
    const double total = static_cast<double>((after.kernel - before.kernel) + (after.user - before.user));
    if (total == 0) return 0;
    return std::clamp((1.0 - idle / total) * 100.0, 0.0, 100.0);
}

bool IsCpuSpike(double loadPct, double previousLoadPct) {
    return loadPct > kSpikeLoadPct || (previousLoadPct > 0.0 && loadPct - previousLoadPct > kSpikeRisePct);
}

void EchoWindow::Add(std::optional<double> rttMs) {
    ok_.push_back(rttMs.has_value());
    if (rttMs) rttMs_.push_back(*rttMs);
    if (ok_.size() > kSize) ok_.pop_front();
    if (rttMs_.size() > kSize) rttMs_.pop_front();
}

double EchoWindow::LossPercent() const {
    if (ok_.empty()) return 0;
    const auto lost = std::count(ok_.begin(), ok_.end(), false);
    return static_cast<double>(lost) * 100.0 / static_cast<double>(ok_.size());
}

double EchoWindow::MeanRttMs() const {
    if (rttMs_.empty()) return 0;
    return std::accumulate(rttMs_.begin(), rttMs_.end(), 0.0) / static_cast<double>(rttMs_.size());
}

bool RoamTracker::Update(const std::string& bssid) {
    const bool roamed = !previous_.empty() && !bssid.empty() && bssid != previous_;
    previous_ = bssid;
    return roamed;
}

std::string DriverProblemLine(const std::string& name, int problem) {
    std::string code = "Código " + std::to_string(problem);
    switch (problem) {
        case 10: code += " (Não pode iniciar)"; break;
        case 22: code += " (Desativado)"; break;
        case 43: code += " (Falha no hardware)"; break;
        default: break;
    }
    return name + " [" + code + "]";
}

std::optional<size_t> HeadsetIndex(const std::vector<std::string>& playbackNames) {
    std::optional<size_t> found;
    for (size_t i = 0; i < playbackNames.size(); ++i)
        if (HoldsAny(Lower(playbackNames[i]), {"usb", "headset", "jabra", "plantronics", "sennheiser"})) found = i;
    return found;
}

int UsbPowerEstimateMa(const std::vector<std::string>& usbHardwareIds) {
    for (const std::string& id : usbHardwareIds) {
        const std::string lower = Lower(id);
        if (lower.find("vid") == std::string::npos) continue;
        return HoldsAny(lower, {"jabra", "plt"}) ? 500 : 100;
    }
    return 100;
}

std::string TimeOfDayNow() { return LocalTimeText(std::time(nullptr), "%H:%M:%S"); }

}  // namespace velnora
