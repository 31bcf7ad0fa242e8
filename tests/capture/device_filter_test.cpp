#include "capture/device_filter.h"

#include <gtest/gtest.h>

namespace velnora {
namespace {

using Devices = std::vector<CaptureDevice>;
using Lines = std::vector<std::string>;

std::vector<std::string> Names(const Devices& devices) {
    std::vector<std::string> names;
    for (const auto& d : devices) names.push_back(d.name);
    return names;
}

TEST(DeviceFilter, Table) {
    const Devices machine = {
        {"enp3s0", "enp3s0 (Intel Corporation I219-LM)"},
        {"wlp2s0", "wlp2s0 (Intel Corporation Wi-Fi 6 AX201)"},
        {"any", "Pseudo-device that captures on all interfaces"},
        {"lo", "lo (Loopback)"},
    };
    struct Case {
        const char* what;
        Devices devices;
        Lines adapters;
        std::vector<std::string> kept;
    };
    const Case cases[] = {
        {"adapter line cut at the first \" (\"", machine,
         {"enp3s0 (Intel Corporation I219-LM) (192.168.0.10)"}, {"enp3s0"}},
        {"two adapters, device order kept", machine,
         {"wlp2s0 (Intel Corporation Wi-Fi 6 AX201) (10.0.0.5)", "enp3s0 (Intel) (192.168.0.10)"},
         {"enp3s0", "wlp2s0"}},
        {"case does not matter", machine, {"ENP3S0 (x) (1.2.3.4)"}, {"enp3s0"}},
        {"device description inside the adapter name", {{"eth0", "eth0"}},
         {"eth0.100 (VLAN) (10.1.1.1)"}, {"eth0"}},
        {"no match: the whole list", machine, {"Nenhuma interface ativa encontrada."},
         {"enp3s0", "wlp2s0", "any", "lo"}},
        {"no adapters: the whole list", machine, {}, {"enp3s0", "wlp2s0", "any", "lo"}},
        {"an empty adapter name is contained in every description", machine, {" (1.2.3.4)"},
         {"enp3s0", "wlp2s0", "any", "lo"}},
        {"an empty description is contained in every name", {{"x", ""}, {"y", "yy"}},
         {"enp3s0 (1.2.3.4)"}, {"x"}},
        {"a device matched by two adapters appears once", machine,
         {"enp3s0 (a) (1.1.1.1)", "enp3s0 (b) (2.2.2.2)"}, {"enp3s0"}},
        {"no devices: the one placeholder entry", {}, {"enp3s0 (x) (1.2.3.4)"}, {""}},
    };
    for (const Case& c : cases) EXPECT_EQ(Names(FilterCaptureDevices(c.devices, c.adapters)), c.kept) << c.what;
}

TEST(DeviceFilter, PlaceholderWhenTheLibraryListsNothing) {
    const Devices kept = FilterCaptureDevices({}, {});
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].name, "");
    EXPECT_EQ(kept[0].description, "Nenhum dispositivo encontrado (Verifique libpcap)");
}

TEST(DeviceFilter, KeptDevicesKeepTheirDescriptions) {
    const Devices kept = FilterCaptureDevices({{"enp3s0", "enp3s0 (Intel)"}}, {"enp3s0 (Intel) (1.2.3.4)"});
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].description, "enp3s0 (Intel)");
}

}  // namespace
}  // namespace velnora
