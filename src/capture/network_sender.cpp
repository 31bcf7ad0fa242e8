#include "capture/network_sender.h"

#include <arpa/inet.h>

#include <random>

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
    std::random_device entropy;
    tcpTag_ = static_cast<uint16_t>(std::uniform_int_distribution<unsigned>(1, 0xFFFF)(entropy));
    if (!icmpSocket_) lastError_ = icmpError;  // not fatal: UDP and TCP still work
    return true;
}

void NetworkSender::Close() {
    udpSocket_.reset();
    icmpSocket_.reset();
    tcpPath_.reset();
    tcpPathAt_.reset();
}

ProbeIdentity NetworkSender::Identity(ProbeProtocol protocol) const {
    ProbeIdentity identity;
    identity.protocol = protocol;
    identity.target = targetAddr_;
    identity.udpSourcePort = udpSocket_ ? udpSocket_->LocalPort() : 0;
    identity.echoIdentifier = echoIdentifier_;
    identity.tcpTag = tcpTag_;
    identity.basePort = basePort_;
    return identity;
}

void NetworkSender::PrepareProbe(ProbeProtocol protocol, const std::function<bool()>& stopping) {
    if (protocol == kProbeTcp) RefreshTcpPath(stopping);
}

void NetworkSender::SendProbe(int ttl, int sequence, ProbeProtocol protocol) {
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

void NetworkSender::RefreshTcpPath(const std::function<bool()>& stopping) {
    const auto now = std::chrono::steady_clock::now();
    if (tcpPathAt_ && now - *tcpPathAt_ < kTcpPathLifetime) return;
    tcpPath_ = LookupTcpPath(stopping);
    // A look-up cut short by stopping is no answer: it is not kept.
    if (tcpPath_ || !(stopping && stopping())) tcpPathAt_ = now;
}

std::optional<TcpSynProbe> NetworkSender::LookupTcpPath(const std::function<bool()>& stopping) const {
    const auto route = platform::LookupRoute(targetAddr_);
    if (!route) return std::nullopt;
    constexpr int kResolveMs = 1000;
    auto mac = platform::LookupNeighbour(route->nextHop, route->interfaceIndex, kResolveMs, stopping);
    if (!mac && route->nextHop != targetAddr_ && !(stopping && stopping()))
        mac = platform::LookupNeighbour(targetAddr_, route->interfaceIndex, kResolveMs, stopping);
    if (!mac) return std::nullopt;
    for (const platform::Adapter& adapter : platform::ListAdapters()) {
        if (adapter.index != route->interfaceIndex) continue;
        TcpSynProbe probe;
        probe.destinationMac = *mac;
        probe.sourceMac = adapter.mac;
        probe.sourceIp = adapter.ipv4.empty() ? route->source : inet_addr(adapter.ipv4.c_str());
        probe.destinationIp = targetAddr_;
        probe.ipIdentification = platform::ProcessIdentifier16();
        return probe;
    }
    return std::nullopt;
}

void NetworkSender::SendTcp(int ttl, int sequence) {
    if (!sniffer_ || !tcpPath_) return;
    TcpSynProbe probe = *tcpPath_;
    probe.ttl = static_cast<uint8_t>(ttl);
    probe.sourcePort = static_cast<uint16_t>(basePort_ + sequence);
    probe.sequenceNumber = TcpProbeSequence(tcpTag_, sequence);
    const auto frame = BuildTcpSynFrame(probe);
    (void)sniffer_->SendRaw(frame.data(), frame.size());
}

}  // namespace velnora
