#pragma once
// IPv4 sockets that send probes with a chosen TTL: UDP datagrams and ICMP
// echo requests (raw when the process may, else the kernel's unprivileged
// ICMP datagram socket).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace velnora::platform {

class ProbeSocket {
public:
    enum class Kind { Udp, IcmpRaw, IcmpDatagram };

    // Empty results when the socket cannot be created; `error` says why.
    [[nodiscard]] static std::optional<ProbeSocket> OpenUdp(std::string& error);
    [[nodiscard]] static std::optional<ProbeSocket> OpenIcmp(std::string& error);

    ProbeSocket(ProbeSocket&& other) noexcept;
    ProbeSocket& operator=(ProbeSocket&& other) noexcept;
    ProbeSocket(const ProbeSocket&) = delete;
    ProbeSocket& operator=(const ProbeSocket&) = delete;
    ~ProbeSocket();

    [[nodiscard]] Kind kind() const { return kind_; }
    bool SetTtl(int ttl);
    // Sends to an IPv4 address (network order); port is ignored for ICMP.
    bool SendTo(uint32_t address, uint16_t port, const void* data, size_t length);
    // The echo identifier the kernel writes into requests sent through an
    // ICMP datagram socket (its local port); 0 for other kinds.
    [[nodiscard]] uint16_t KernelEchoIdentifier() const;
    // The local port of a UDP socket (bound when opened, so fixed from the
    // start): the source port its datagrams carry. 0 for other kinds.
    [[nodiscard]] uint16_t LocalPort() const;

private:
    ProbeSocket(int fd, Kind kind) : fd_(fd), kind_(kind) {}
    int fd_ = -1;
    Kind kind_ = Kind::Udp;
};

// First IPv4 address of a host name or dotted text (network order).
[[nodiscard]] std::optional<uint32_t> ResolveIpv4(const std::string& host);

// Low 16 bits of the process identifier, the echo identifier of raw probes.
[[nodiscard]] uint16_t ProcessIdentifier16();

}  // namespace velnora::platform
