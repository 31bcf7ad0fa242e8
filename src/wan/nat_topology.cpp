#include "wan/nat_topology.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>

#include "capture/probe_packets.h"
#include "platform/probe_socket.h"
#include "wan/stun.h"
#include "wan/wan_identity.h"

namespace velnora {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kEchoWait = std::chrono::milliseconds(1000);
constexpr int kStopCheckMs = 50;  // how soon a stop request ends a wait
constexpr char kTracePayload[] = "Velnora NAT Trace";  // then zeros up to 32 bytes
constexpr uint8_t kEchoReply = 0;
constexpr uint8_t kTimeExceeded = 11;
constexpr uint8_t kTtlExceededInTransit = 0;

// ICMP echo request: 8-byte header, then the 32-byte payload.
std::array<uint8_t, 40> TraceEcho(uint16_t identifier, uint16_t sequence) {
    std::array<uint8_t, 40> packet{};
    packet[0] = 8;
    packet[4] = static_cast<uint8_t>(identifier >> 8);
    packet[5] = static_cast<uint8_t>(identifier);
    packet[6] = static_cast<uint8_t>(sequence >> 8);
    packet[7] = static_cast<uint8_t>(sequence);
    std::memcpy(packet.data() + 8, kTracePayload, sizeof kTracePayload - 1);
    const uint16_t checksum = InternetChecksum(packet.data(), packet.size());
    packet[2] = static_cast<uint8_t>(checksum >> 8);
    packet[3] = static_cast<uint8_t>(checksum);
    return packet;
}

std::string Dotted(uint32_t networkOrder) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &networkOrder, text, sizeof text);
    return text;
}

// The answer to the request with this identifier and sequence sent to
// `target`, within 1 s; nothing on time-out. Late answers to earlier TTLs and
// other programs' pings are passed over.
std::optional<platform::IcmpAnswer> AwaitAnswer(platform::ProbeSocket& socket, uint16_t identifier,
                                                uint16_t sequence, uint32_t target, const WanRun& run) {
    const Clock::time_point deadline = Clock::now() + kEchoWait;
    while (!run.Stopped()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        const auto answer = socket.ReceiveIcmpAnswer(static_cast<int>(std::min<long>(left, kStopCheckMs)));
        if (answer && answer->identifier == identifier && answer->sequence == sequence &&
            answer->destination == target)
            return answer;
    }
    return std::nullopt;
}

// The echo reply of the target or a router's "TTL exceeded in transit".
bool Usable(const platform::IcmpAnswer& answer) {
    return answer.type == kEchoReply || (answer.type == kTimeExceeded && answer.code == kTtlExceededInTransit);
}

// An ICMP error of an earlier probe can fail the next send once (the kernel
// reports it there as well as in the error queue); the retry goes out.
bool SendEcho(platform::ProbeSocket& socket, uint32_t target, const std::array<uint8_t, 40>& packet) {
    return socket.SendTo(target, 0, packet.data(), packet.size()) ||
           socket.SendTo(target, 0, packet.data(), packet.size());
}

}  // namespace

void FindLocalAdapter(const std::vector<platform::Adapter>& adapters, std::string& localIp, std::string& gateway) {
    localIp = gateway = "0.0.0.0";
    for (const platform::Adapter& adapter : adapters) {
        if (adapter.ipv4.empty() || adapter.ipv4 == "0.0.0.0" || adapter.gateway.empty() ||
            adapter.gateway == "0.0.0.0")
            continue;
        localIp = adapter.ipv4;
        gateway = adapter.gateway;
        return;
    }
}

bool IsCgnatAddress(const std::string& localIp) {
    unsigned second = 0;
    return localIp.starts_with("100.") && std::sscanf(localIp.c_str() + 4, "%3u", &second) == 1 &&
           second >= 64 && second <= 127;
}

std::vector<NatHop> TraceNatHops(const std::string& gateway, int maxTtl, const WanRun& run) {
    if (gateway.empty() || gateway == "N/A" || gateway == "0.0.0.0") return {};
    const std::optional<uint32_t> target = platform::ResolveIpv4(run.endpoints.traceTarget);
    if (!target) return {};
    std::string error;
    std::optional<platform::ProbeSocket> socket = platform::ProbeSocket::OpenIcmp(error);
    if (!socket || !socket->ListenForIcmpErrors()) return {};

    // A random identifier keeps our answers apart from the MTR engine's and
    // other programs' on a raw socket; the datagram socket's is the kernel's.
    std::random_device random;
    const uint16_t ourIdentifier = static_cast<uint16_t>(random());
    const uint16_t firstSequence = static_cast<uint16_t>(random());
    const uint16_t identifier = socket->kind() == platform::ProbeSocket::Kind::IcmpDatagram
                                    ? socket->KernelEchoIdentifier()
                                    : ourIdentifier;
    std::vector<NatHop> hops;
    for (int ttl = 1; ttl <= maxTtl && !run.Stopped(); ++ttl) {
        run.Step("Rastreando topologia NAT (TTL " + std::to_string(ttl) + " de " + std::to_string(maxTtl) + ")...");
        const auto sequence = static_cast<uint16_t>(firstSequence + ttl);
        NatHop hop{ttl, "*", false, true};
        if (socket->SetTtl(ttl) && SendEcho(*socket, *target, TraceEcho(ourIdentifier, sequence))) {
            const auto answer = AwaitAnswer(*socket, identifier, sequence, *target, run);
            if (answer && Usable(*answer)) {
                hop.address = Dotted(answer->from);
                hop.isPrivate = IsPrivateIPv4(hop.address);
                hop.noReply = false;
            }
        }
        hops.push_back(hop);
        if (!hop.noReply && !hop.isPrivate) break;  // the first public responder ends the trace
    }
    return hops;
}

void ConcludeNatTopology(WanDiagResult& result) {
    if (!IsPrivateIPv4(result.localIp)) {
        result.doubleNat = false;
        result.conclusion = "IP local publico. Sem NAT intermediario.";
        return;
    }
    int privateRouters = 0;
    for (const NatHop& hop : result.hops) {
        if (hop.noReply) continue;
        if (!hop.isPrivate) break;
        ++privateRouters;
    }
    result.doubleNat = privateRouters >= 2;
    if (privateRouters >= 2)
        result.conclusion = "Evidencia de Double NAT: " + std::to_string(privateRouters) +
                            " roteadores privados consecutivos antes do IP publico.";
    else if (privateRouters == 1)
        result.conclusion = "NAT simples (Single NAT). Apenas 1 roteador privado antes do IP publico.";
    else if (result.hops.empty())
        result.conclusion = "Rastreamento nao obteve respostas ICMP. Firewall pode estar bloqueando.";
    else
        result.conclusion = "Sem evidencia forte de Double NAT.";
    if (result.cgnat && privateRouters <= 1) {
        result.doubleNat = false;
        result.conclusion = "CGNAT do provedor detectado (NAT Carrier-Grade). NAT local unico.";
    }
}

void AnalyzeNatTopology(WanDiagResult& result, const WanRun& run) {
    run.Step("Identificando interface local e gateway...");
    FindLocalAdapter(platform::ListAdapters(), result.localIp, result.gateway);
    if (result.localIp == "0.0.0.0" || result.publicIp.empty()) {
        result.natType = "Desconectado";
        result.natFiltering = "Desconectado";
        result.conclusion = "Sem conectividade de rede detectada.";
        return;
    }
    result.cgnat = IsCgnatAddress(result.localIp);
    result.hops = TraceNatHops(result.gateway, kNatTraceMaxTtl, run);
    ConcludeNatTopology(result);
    StunVerdict verdict = RunStunTest(result.localIp, run);
    result.natType = std::move(verdict.natType);
    result.natFiltering = std::move(verdict.natFiltering);
}

NatHopLabels LabelNatHop(const NatHop& hop, const std::string& gateway, const std::string& publicIp) {
    if (hop.noReply) return {"Timeout", "---", "* (Sem resposta)"};
    const char* role = hop.address == gateway    ? "Gateway"
                       : hop.address == publicIp ? "Borda (Saida)"
                                                 : "Intermediario";
    return {hop.isPrivate ? "Privado (RFC 1918)" : "Publico", role, hop.address};
}

}  // namespace velnora
