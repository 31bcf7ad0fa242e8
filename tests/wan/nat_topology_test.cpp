// The NAT conclusion, hop labels and adapter choice from tables; the trace on
// a real route of network namespaces.
#include "wan/nat_topology.h"

#include <gtest/gtest.h>

#include "support/netns.h"

namespace velnora {
namespace {

NatHop Hop(int ttl, const char* address) {
    if (std::string(address) == "*") return {ttl, "*", false, true};
    const std::string text = address;
    const bool isPrivate = text.starts_with("192.168.") || text.starts_with("10.") || text.starts_with("100.");
    return {ttl, text, isPrivate, false};
}

TEST(NatConclusion, CountsPrivateRoutersBeforeThePublicOne) {
    struct Case {
        const char* localIp;
        std::vector<NatHop> hops;
        bool doubleNat;
        bool cgnat;
        const char* conclusion;
    };
    const Case cases[] = {
        {"192.168.0.10", {Hop(1, "192.168.0.1"), Hop(2, "10.0.0.1"), Hop(3, "198.51.100.1")}, true, false,
         "Evidencia de Double NAT: 2 roteadores privados consecutivos antes do IP publico."},
        // Unanswered hops are skipped; the provider's CGNAT router counts.
        {"192.168.0.10", {Hop(1, "192.168.0.1"), Hop(2, "*"), Hop(3, "100.70.0.1"), Hop(4, "*")}, true, false,
         "Evidencia de Double NAT: 2 roteadores privados consecutivos antes do IP publico."},
        {"100.72.5.9", {Hop(1, "100.64.0.1"), Hop(2, "198.51.100.1")}, false, true,
         "CGNAT do provedor detectado (NAT Carrier-Grade). NAT local unico."},
        {"100.72.5.9", {Hop(1, "192.168.0.1"), Hop(2, "100.64.0.1"), Hop(3, "198.51.100.1")}, true, true,
         "Evidencia de Double NAT: 2 roteadores privados consecutivos antes do IP publico."},
        {"198.51.100.20", {Hop(1, "192.168.0.1"), Hop(2, "10.0.0.1")}, false, false,
         "IP local publico. Sem NAT intermediario."},
        {"192.168.0.10", {Hop(1, "*"), Hop(2, "*"), Hop(3, "*"), Hop(4, "*")}, false, false,
         "Sem evidencia forte de Double NAT."},
        {"192.168.0.10", {}, false, false, "Rastreamento nao obteve respostas ICMP. Firewall pode estar bloqueando."},
        {"192.168.0.10", {Hop(1, "192.168.0.1"), Hop(2, "198.51.100.1"), Hop(3, "10.0.0.1")}, false, false,
         "NAT simples (Single NAT). Apenas 1 roteador privado antes do IP publico."},
        {"192.168.0.10", {Hop(1, "198.51.100.1")}, false, false, "Sem evidencia forte de Double NAT."},
    };
    for (const Case& c : cases) {
        WanDiagResult result;
        result.localIp = c.localIp;
        result.cgnat = IsCgnatAddress(c.localIp);
        result.hops = c.hops;
        ConcludeNatTopology(result);
        EXPECT_EQ(result.cgnat, c.cgnat) << c.localIp;
        EXPECT_EQ(result.doubleNat, c.doubleNat) << c.conclusion;
        EXPECT_EQ(result.conclusion, c.conclusion);
    }
}

TEST(NatConclusion, CgnatRangeOfOurOwnAddress) {
    for (const char* address : {"100.64.0.1", "100.72.5.9", "100.127.255.254"}) EXPECT_TRUE(IsCgnatAddress(address));
    for (const char* address : {"100.63.0.1", "100.128.0.1", "10.64.0.1", "1100.64.0.1", "100.", ""})
        EXPECT_FALSE(IsCgnatAddress(address)) << address;
}

TEST(NatHopLabels, TypeRoleAndAddress) {
    const std::string gateway = "192.168.0.1";
    const std::string publicIp = "198.51.100.7";
    struct Case {
        NatHop hop;
        const char* type;
        const char* role;
        const char* address;
    };
    const Case cases[] = {
        {Hop(1, "*"), "Timeout", "---", "* (Sem resposta)"},
        {Hop(1, "192.168.0.1"), "Privado (RFC 1918)", "Gateway", "192.168.0.1"},
        {Hop(2, "10.0.0.1"), "Privado (RFC 1918)", "Intermediario", "10.0.0.1"},
        {{3, "198.51.100.7", false, false}, "Publico", "Borda (Saida)", "198.51.100.7"},
        {{3, "203.0.113.1", false, false}, "Publico", "Intermediario", "203.0.113.1"},
    };
    for (const Case& c : cases) {
        const NatHopLabels labels = LabelNatHop(c.hop, gateway, publicIp);
        EXPECT_EQ(labels.type, c.type);
        EXPECT_EQ(labels.role, c.role);
        EXPECT_EQ(labels.address, c.address);
    }
}

TEST(LocalAdapter, FirstWithAddressAndGateway) {
    const auto adapter = [](const char* ipv4, const char* gateway) {
        platform::Adapter a;
        a.ipv4 = ipv4;
        a.gateway = gateway;
        return a;
    };
    std::string localIp, gateway;
    FindLocalAdapter({adapter("127.0.0.1", ""), adapter("0.0.0.0", "192.168.0.1"), adapter("192.168.1.10", "192.168.1.1"),
                      adapter("10.0.0.5", "10.0.0.1")},
                     localIp, gateway);
    EXPECT_EQ(localIp, "192.168.1.10");
    EXPECT_EQ(gateway, "192.168.1.1");
    FindLocalAdapter({adapter("127.0.0.1", ""), adapter("192.168.1.10", "0.0.0.0")}, localIp, gateway);
    EXPECT_EQ(localIp, "0.0.0.0");
    EXPECT_EQ(gateway, "0.0.0.0");
}

TEST(NatTrace, NoGatewayNoTrace) {
    WanRun run;
    run.endpoints.traceTarget = "127.0.0.1";
    for (const char* gateway : {"", "N/A", "0.0.0.0"}) EXPECT_TRUE(TraceNatHops(gateway, 4, run).empty());
}

// client -- r1 -- r2 -- r3 -- target, every address private (10.77.0.0/16):
// the trace never meets a public hop and keeps its four TTLs; a router that
// stays silent shows as "*".
TEST(NatTrace, RisingTtlLearnsEachRouter) {
    if (!test::CanBuildNamespaces()) GTEST_SKIP() << "network namespaces need root";
    // Unprivileged, with no ICMP socket open to it either: echoes go through the capture helper.
    ASSERT_TRUE(!test::RunUnprivileged() || test::HoldsNoCapability());
    test::NetnsRoute route("vnat", 3);
    ASSERT_TRUE(route.ok());
    WanRun run;
    run.endpoints.traceTarget = route.TargetIp();
    {
        test::EnterNetns client(route.Client());
        ASSERT_TRUE(client.ok());
        const std::vector<NatHop> hops = TraceNatHops("10.77.0.2", 4, run);
        ASSERT_EQ(hops.size(), 4u);
        for (int k = 1; k <= 3; ++k) {
            EXPECT_EQ(hops[k - 1].ttl, k);
            EXPECT_EQ(hops[k - 1].address, route.HopIp(k));
            EXPECT_TRUE(hops[k - 1].isPrivate);
            EXPECT_FALSE(hops[k - 1].noReply);
        }
        EXPECT_EQ(hops[3].address, route.TargetIp());  // the echo reply of the target itself
    }
    ASSERT_EQ(route.Exec(2, "nft -f - <<'NFT'\ntable ip silent {\n  chain out { type filter hook output priority 0; "
                            "icmp type time-exceeded drop; }\n}\nNFT"),
              0);
    test::EnterNetns client(route.Client());
    const std::vector<NatHop> hops = TraceNatHops("10.77.0.2", 4, run);
    ASSERT_EQ(hops.size(), 4u);
    EXPECT_EQ(hops[1].address, "*");
    EXPECT_TRUE(hops[1].noReply);
    EXPECT_FALSE(hops[1].isPrivate);
    EXPECT_EQ(hops[2].address, route.HopIp(3));
}

}  // namespace
}  // namespace velnora
