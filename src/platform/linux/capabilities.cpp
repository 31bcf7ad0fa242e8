#include "platform/capabilities.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velnora::platform {
namespace {

// The kernel's interface, without libcap: the capture helper links libpcap
// and the C++ runtime only.
struct CapabilitySets {
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
};

constexpr uint32_t Bit(int capability) { return 1u << (capability % 32); }
constexpr uint32_t kCaptureRights = Bit(CAP_NET_RAW) | Bit(CAP_NET_ADMIN);  // both in the first word
static_assert(CAP_NET_RAW < 32 && CAP_NET_ADMIN < 32);

bool Read(CapabilitySets& sets) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capget, &header, sets.data) == 0;
}

bool Write(const CapabilitySets& sets, std::string& error) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    if (syscall(SYS_capset, &header, sets.data) != 0) {
        error = std::string("capset: ") + std::strerror(errno);
        return false;
    }
    // Ambient capabilities would pass to a program we started; we start none, but keep none either.
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    return true;
}

}  // namespace

bool HasCaptureRights() {
    CapabilitySets sets;
    return Read(sets) && (sets.data[0].effective & kCaptureRights) == kCaptureRights;
}

bool KeepOnlyCaptureRights(std::string& error) {
    CapabilitySets sets;
    if (!Read(sets)) {
        error = std::string("capget: ") + std::strerror(errno);
        return false;
    }
    const uint32_t kept = sets.data[0].permitted & kCaptureRights;
    CapabilitySets only;
    only.data[0].permitted = only.data[0].effective = kept;
    return Write(only, error);
}

bool DropAllCapabilities(std::string& error) {
    if (!Write(CapabilitySets{}, error)) return false;
    CapabilitySets left;
    if (!Read(left)) {
        error = std::string("capget: ") + std::strerror(errno);
        return false;
    }
    for (const auto& word : left.data) {
        if (word.permitted || word.effective || word.inheritable) {
            error = "capabilities left after dropping them";
            return false;
        }
    }
    return true;
}

}  // namespace velnora::platform
