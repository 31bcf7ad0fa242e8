#pragma once
// Opening one live interface with libpcap, the same way whether the capture
// session does it in this process or the capture helper does it for it: the
// same settings and the same error texts.

#include <pcap/pcap.h>

#include <string>

namespace velnora {

constexpr int kSnapLength = 65536;

// The capture devices libpcap lists, freed with the object.
class DeviceList {
public:
    DeviceList() = default;
    DeviceList(const DeviceList&) = delete;
    DeviceList& operator=(const DeviceList&) = delete;
    ~DeviceList();
    // pcap_findalldevs; on failure error is "Error in pcap_findalldevs: " + why.
    bool Load(std::string& error);
    [[nodiscard]] pcap_if_t* First() const { return list_; }
    // The device named `name` (the first one listed when name is empty);
    // null, with error "Device not found: " + name, when there is none.
    [[nodiscard]] const pcap_if_t* Find(const std::string& name, std::string& error) const;

private:
    pcap_if_t* list_ = nullptr;
};

// Opens a device for capture and injection: promiscuous, frames handed over
// at the latest 1 ms after they arrive, a kernel ring of kernelBufferBytes
// for the frames not yet read (0: libpcap's default, 2 MB). Null, with error
// "pcap_open_live failed: " + why, on failure.
[[nodiscard]] pcap_t* OpenLiveDevice(const std::string& device, int snapLength, int kernelBufferBytes,
                                     std::string& error);

// Compiles the BPF filter (optimised, netmask 0x00FFFFFF) and sets it; an
// empty filter lets everything through. Error texts: "Unable to compile
// packet filter." and "Error setting the filter.".
bool ApplyFilter(pcap_t* handle, const std::string& filter, std::string& error);

}  // namespace velnora
