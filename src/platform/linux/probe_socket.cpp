#include "platform/probe_socket.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace velnora::platform {

namespace {

// Binds to any address and a port the kernel picks, so the local port is
// known before the first datagram leaves.
bool BindAnyPort(int fd) {
    sockaddr_in any{};
    any.sin_family = AF_INET;
    return bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0;
}

uint16_t BoundPort(int fd) {
    sockaddr_in local{};
    socklen_t size = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0) return 0;
    return ntohs(local.sin_port);
}

}  // namespace

std::optional<ProbeSocket> ProbeSocket::OpenUdp(std::string& error) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0 || !BindAnyPort(fd)) {
        error = std::string("UDP Socket creation failed: ") + std::strerror(errno);
        if (fd >= 0) close(fd);
        return std::nullopt;
    }
    return ProbeSocket(fd, Kind::Udp);
}

std::optional<ProbeSocket> ProbeSocket::OpenIcmp(std::string& error) {
    int fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd >= 0) return ProbeSocket(fd, Kind::IcmpRaw);
    const int rawError = errno;
    // Without CAP_NET_RAW the kernel's ping socket still sends echo requests
    // (when net.ipv4.ping_group_range admits our group).
    fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0) {
        error = std::string("ICMP Socket creation failed (") + std::strerror(rawError) + ")";
        return std::nullopt;
    }
    BindAnyPort(fd);  // fixes the identifier now
    return ProbeSocket(fd, Kind::IcmpDatagram);
}

ProbeSocket::ProbeSocket(ProbeSocket&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), kind_(other.kind_) {}

ProbeSocket& ProbeSocket::operator=(ProbeSocket&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        kind_ = other.kind_;
    }
    return *this;
}

ProbeSocket::~ProbeSocket() {
    if (fd_ >= 0) close(fd_);
}

bool ProbeSocket::SetTtl(int ttl) {
    return setsockopt(fd_, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl) == 0;
}

bool ProbeSocket::SendTo(uint32_t address, uint16_t port, const void* data, size_t length) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = address;
    to.sin_port = kind_ == Kind::Udp ? htons(port) : 0;
    return sendto(fd_, data, length, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
           static_cast<ssize_t>(length);
}

uint16_t ProbeSocket::KernelEchoIdentifier() const {
    return kind_ == Kind::IcmpDatagram ? BoundPort(fd_) : 0;
}

uint16_t ProbeSocket::LocalPort() const { return kind_ == Kind::Udp ? BoundPort(fd_) : 0; }

std::optional<uint32_t> ResolveIpv4(const std::string& host) {
    if (host.empty()) return std::nullopt;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || !list) return std::nullopt;
    const uint32_t address = reinterpret_cast<sockaddr_in*>(list->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(list);
    return address;
}

uint16_t ProcessIdentifier16() { return static_cast<uint16_t>(getpid() & 0xFFFF); }

}  // namespace velnora::platform
