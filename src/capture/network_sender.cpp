#include "capture/network_sender.h"

#include <arpa/inet.h>

#include "capture/sniffer.h"
#include "platform/net.h"

namespace velnora {
namespace {

constexpr auto kTcpPathLifetime = std::chrono::seconds(10);

}  // namespace

bool NetworkSender::Init(const std::string& host, int basePort) {
    Close();
    basePort_ = basePort;
    lastError_.clear();
    udpSocket_ = platform::ProbeSocket::OpenUdp(lastError_);
    if (!udpSocket_) return false;
    std::string icmpError;
    icmpSocket_ = platform::ProbeSocket::OpenIcmp(icmpError);
    if (icmpSocket_) {
        echoIdentifier_ = icmpSocket_->kind() == platform::ProbeSocket::Kind::IcmpDatagram
                              ? icmpSocket_->KernelEchoIdentifier()
                              : platform::ProcessIdentifier16();
    }
    const auto address = platform::ResolveIpv4(host);
    if (!address) {
        lastError_ = "Cannot resolve host: " + host;
        Close();
        return false;
    }
    targetAddr_ = *address;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &targetAddr_, text, sizeof text);
    targetIp_ = text;
    if (!icmpSocket_) lastError_ = icmpError;  // not fatal: UDP and TCP still work
    return true;
}

void NetworkSender::Close() {
    udpSocket_.reset();
    icmpSocket_.reset();
    tcpPath_.reset();
}

void NetworkSender::SendProbe(int ttl, int sequence, int protocol) {
    switch (protocol) {
        case kProbeUdp: SendUdp(ttl, sequence); break;
        case kProbeIcmp: SendIcmp(ttl, sequence); break;
        case kProbeTcp: SendTcp(ttl, sequence); break;
        default: break;
    }
}

void NetworkSender::SendUdp(int ttl, int sequence) {
    if (!udpSocket_) return;
    udpSocket_->SetTtl(ttl);
    const auto port = static_cast<uint16_t>(basePort_ + sequence);
    const std::string payload = UdpProbePayload(sequence).substr(0, 31);
    udpSocket_->SendTo(targetAddr_, port, payload.data(), payload.size());
}

void NetworkSender::SendIcmp(int ttl, int sequence) {
    if (!icmpSocket_) return;
    icmpSocket_->SetTtl(ttl);
    const auto packet = BuildEchoRequest(echoIdentifier_, static_cast<uint16_t>(sequence));
    icmpSocket_->SendTo(targetAddr_, 0, packet.data(), packet.size());
}

bool NetworkSender::RefreshTcpPath() {
    const auto now = std::chrono::steady_clock::now();
    if (tcpPath_ && now - tcpPathAt_ < kTcpPathLifetime) return true;
    tcpPath_.reset();
    const auto route = platform::LookupRoute(targetAddr_);
    if (!route) return false;
    auto mac = platform::LookupNeighbour(route->nextHop, route->interfaceIndex);
    if (!mac && route->nextHop != targetAddr_) mac = platform::LookupNeighbour(targetAddr_, route->interfaceIndex);
    if (!mac) return false;
    for (const platform::Adapter& adapter : platform::ListAdapters()) {
        if (adapter.index != route->interfaceIndex) continue;
        TcpSynProbe probe;
        probe.destinationMac = *mac;
        probe.sourceMac = adapter.mac;
        probe.sourceIp = adapter.ipv4.empty() ? route->source : inet_addr(adapter.ipv4.c_str());
        probe.destinationIp = targetAddr_;
        probe.ipIdentification = platform::ProcessIdentifier16();
        tcpPath_ = probe;
        tcpPathAt_ = now;
        return true;
    }
    return false;
}

void NetworkSender::SendTcp(int ttl, int sequence) {
    if (!sniffer_ || !RefreshTcpPath()) return;
    TcpSynProbe probe = *tcpPath_;
    probe.ttl = static_cast<uint8_t>(ttl);
    probe.sourcePort = static_cast<uint16_t>(basePort_ + sequence);
    probe.sequenceNumber = static_cast<uint32_t>(sequence);
    const auto frame = BuildTcpSynFrame(probe);
    (void)sniffer_->SendRaw(frame.data(), frame.size());
}

}  // namespace velnora
