#include "platform/linux/netlink.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace velnora::platform::linux_impl {
namespace {

class NetlinkSocket {
public:
    NetlinkSocket() : fd_(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {
        if (fd_ < 0) return;
        timeval timeout{1, 0};  // the kernel answers at once; never hang the caller
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~NetlinkSocket() {
        if (fd_ >= 0) close(fd_);
    }
    NetlinkSocket(const NetlinkSocket&) = delete;
    NetlinkSocket& operator=(const NetlinkSocket&) = delete;
    [[nodiscard]] int fd() const { return fd_; }

private:
    int fd_;
};

}  // namespace

bool NetlinkRequest(nlmsghdr& request, const NetlinkVisitor& visit) {
    NetlinkSocket sock;
    if (sock.fd() < 0) return false;
    // Several threads ask at once (the probe thread, the window, the health monitor).
    static std::atomic<unsigned> sequence{0};
    request.nlmsg_seq = ++sequence;
    request.nlmsg_flags |= NLM_F_REQUEST;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(sock.fd(), &request, request.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) < 0)
        return false;

    const bool dump = (request.nlmsg_flags & NLM_F_DUMP) == NLM_F_DUMP;
    alignas(nlmsghdr) char buffer[32768];
    for (;;) {
        const ssize_t length = recv(sock.fd(), buffer, sizeof buffer, 0);
        if (length <= 0) return false;
        int remaining = static_cast<int>(length);
        for (auto* message = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(message, remaining);
             message = NLMSG_NEXT(message, remaining)) {
            if (message->nlmsg_seq != request.nlmsg_seq) continue;
            if (message->nlmsg_type == NLMSG_DONE) return true;
            if (message->nlmsg_type == NLMSG_ERROR) {
                const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(message));
                return error->error == 0;
            }
            visit(*message);
            if (!dump) return true;
        }
    }
}

bool AddAttribute(nlmsghdr& request, size_t capacity, unsigned short type, const void* data,
                  size_t length) {
    const size_t attributeLength = RTA_LENGTH(length);
    if (NLMSG_ALIGN(request.nlmsg_len) + RTA_ALIGN(attributeLength) > capacity) return false;
    auto* attribute = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&request) +
                                                NLMSG_ALIGN(request.nlmsg_len));
    attribute->rta_type = type;
    attribute->rta_len = static_cast<unsigned short>(attributeLength);
    std::memcpy(RTA_DATA(attribute), data, length);
    request.nlmsg_len = NLMSG_ALIGN(request.nlmsg_len) + RTA_ALIGN(attributeLength);
    return true;
}

void ForEachAttribute(const nlmsghdr& message, size_t headerSize,
                      const std::function<void(const rtattr& attribute)>& visit) {
    const size_t offset = NLMSG_LENGTH(NLMSG_ALIGN(headerSize));
    if (message.nlmsg_len < offset) return;
    int remaining = static_cast<int>(message.nlmsg_len - offset);
    for (auto* attribute = reinterpret_cast<const rtattr*>(reinterpret_cast<const char*>(&message) + offset);
         RTA_OK(attribute, remaining); attribute = RTA_NEXT(attribute, remaining))
        visit(*attribute);
}

}  // namespace velnora::platform::linux_impl
