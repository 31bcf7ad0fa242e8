#include "capture/live_capture.h"

namespace velnora {
namespace {

// The kernel hands captured frames over in blocks, each at the latest this
// long after its first frame (rounded up to a tick of the kernel's clock).
constexpr int kReadTimeoutMs = 1;
constexpr bpf_u_int32 kFilterNetmask = 0x00FFFFFF;

}  // namespace

DeviceList::~DeviceList() {
    if (list_) pcap_freealldevs(list_);
}

bool DeviceList::Load(std::string& error) {
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    if (pcap_findalldevs(&list_, errbuf) != 0) {
        error = std::string("Error in pcap_findalldevs: ") + errbuf;
        return false;
    }
    return true;
}

const pcap_if_t* DeviceList::Find(const std::string& name, std::string& error) const {
    for (const pcap_if_t* device = list_; device; device = device->next)
        if (name.empty() || name == device->name) return device;
    error = "Device not found: " + name;
    return nullptr;
}

// pcap_open_live with a 1 ms read time-out rather than 1000 ms: frames come
// over in blocks a few milliseconds after they arrive at the latest, so probe
// answers never miss their round. Not libpcap's immediate mode: that falls
// back to the older ring of one 64 KiB slot per frame, about 30 frames in the
// default 2 MiB, which a burst of small frames overflows; blocks pack them
// (about 8,000 RTP-sized frames), and go to the capture helper's reader in
// one write each (tests/bench/capture_bench.cpp: a flood on lo lost 70 % of
// its frames, directly or through the helper, in immediate mode, and 1-6 %
// so).
pcap_t* OpenLiveDevice(const std::string& device, int snapLength, int kernelBufferBytes, std::string& error) {
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    pcap_t* handle = pcap_create(device.c_str(), errbuf);
    if (!handle) {
        error = std::string("pcap_open_live failed: ") + errbuf;
        return nullptr;
    }
    pcap_set_snaplen(handle, snapLength);
    pcap_set_promisc(handle, 1);
    pcap_set_timeout(handle, kReadTimeoutMs);
    if (kernelBufferBytes > 0) pcap_set_buffer_size(handle, kernelBufferBytes);
    const int status = pcap_activate(handle);
    if (status < 0) {
        const std::string reason = status == PCAP_ERROR ? pcap_geterr(handle) : pcap_statustostr(status);
        error = "pcap_open_live failed: " + device + ": " + reason;
        pcap_close(handle);
        return nullptr;
    }
    return handle;
}

bool ApplyFilter(pcap_t* handle, const std::string& filter, std::string& error) {
    if (filter.empty()) return true;
    bpf_program program{};
    if (pcap_compile(handle, &program, filter.c_str(), 1, kFilterNetmask) != 0) {
        error = "Unable to compile packet filter.";
        return false;
    }
    const bool set = pcap_setfilter(handle, &program) == 0;
    pcap_freecode(&program);
    if (!set) error = "Error setting the filter.";
    return set;
}

}  // namespace velnora
