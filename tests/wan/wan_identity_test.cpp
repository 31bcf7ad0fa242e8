// Public address, provider, VPN and the private-address test, from tables.
#include "wan/wan_identity.h"

#include <gtest/gtest.h>

namespace velnora {
namespace {

TEST(CheckIpBody, TakesOnlyADottedAddress) {
    struct Case {
        const char* body;
        const char* address;
    };
    const Case cases[] = {
        {"Current IP Address: 203.0.113.7\r\n", "203.0.113.7"},
        // The classic service answers with a page: the address ends at the tag.
        {"<html><head><title>Current IP Check</title></head><body>Current IP Address: 203.0.113.7</body></html>\r\n",
         "203.0.113.7"},
        {" 203.0.113.7\n", "203.0.113.7"},
        {"203.0.113.7", "203.0.113.7"},
        {"\t198.51.100.130 \r\n", "198.51.100.130"},
        {"Current IP Address:    203.0.113.7", "203.0.113.7"},
        // Not addresses: the next service is asked.
        {"", ""},
        {"no full stop here", ""},
        {"<html><body>Bem-vindo ao Wi-Fi. Aceite os termos em portal.example.</body></html>", ""},
        {"Current IP Address: </body>", ""},
        {"Current IP Address: 203.0.113.7.9", ""},
        {"Current IP Address: 203.0.113", ""},
        {"203.0.113.256", ""},
        {"203.0.113.07", ""},
        {"203.0.113.7 and more", ""},
        {"2001:db8::1", ""},
        {"1.2.3.4.", ""},
        // Shorter than the marker: never searched for it.
        {"IP Address: 1.2.3.4", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseCheckIpBody(c.body), c.address) << c.body;
}

TEST(PrivateAddress, RangesAsTheNatCountNeedsThem) {
    struct Case {
        const char* address;
        bool isPrivate;
    };
    const Case cases[] = {
        {"100.64.0.1", true},   {"100.127.255.254", true}, {"100.128.0.1", false}, {"100.63.0.1", false},
        {"172.15.0.1", false},  {"172.16.0.1", true},      {"172.31.255.1", true}, {"172.32.0.1", false},
        {"192.168.1.1", true},  {"192.169.1.1", false},    {"10.0.0.1", true},     {"10.0.0", false},
        {"", false},            {"0.0.0.0", false},        {"8.8.8.8", false},     {"*", false},
        {"198.51.100.7", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsPrivateIPv4(c.address), c.isPrivate) << c.address;
}

TEST(Provider, FallbackTableByFirstNumber) {
    struct Case {
        const char* publicIp;
        const char* isp;
        const char* asn;
    };
    const Case cases[] = {
        {"177.1.2.3", "Vivo (Telefônica Brasil)", "AS26599"},  {"186.1.2.3", "Vivo (Telefônica Brasil)", "AS26599"},
        {"191.1.2.3", "Vivo (Telefônica Brasil)", "AS26599"},  {"189.1.2.3", "Claro S.A. (Net/Embratel)", "AS28573"},
        {"200.1.2.3", "Claro S.A. (Net/Embratel)", "AS28573"}, {"201.1.2.3", "Claro S.A. (Net/Embratel)", "AS28573"},
        {"179.1.2.3", "TIM Brasil S.A.", "AS26615"},           {"187.1.2.3", "TIM Brasil S.A.", "AS26615"},
        {"168.1.2.3", "Oi Internet", "AS7738"},                {"180.1.2.3", "Oi Internet", "AS7738"},
        {"184.1.2.3", "Oi Internet", "AS7738"},                {"45.6.7.8", "Provedor Regional / ISP", "AS-Desconhecido"},
        {"x.1.2.3", "Provedor Regional / ISP", "AS-Desconhecido"},
    };
    for (const Case& c : cases) {
        WanDiagResult result;
        result.publicIp = c.publicIp;
        ApplyProviderFallback(result);
        EXPECT_EQ(result.isp, c.isp) << c.publicIp;
        EXPECT_EQ(result.asn, c.asn) << c.publicIp;
    }
}

TEST(Provider, GeolocationAnswerReadAsPlainText) {
    struct Case {
        const char* body;
        const char* isp;
        const char* asn;
    };
    const Case cases[] = {
        {R"({"status":"success","isp":"Velnora Rede","as":"AS64500 Velnora Test Network"})", "Velnora Rede", "AS64500"},
        {R"({"as":"AS64500 Name"})", "Desconhecido", "AS64500"},
        {R"({"isp":"Only Isp"})", "Only Isp", "N/A"},
        {R"({"isp":"Cut)", "Desconhecido", "N/A"},
        // Outside text stays text: markup kept literally, control characters
        // (a terminal's escape sequences) blanked, broken UTF-8 marked.
        {R"({"isp":"<b>ISP</b><script>x()</script>","as":"AS1"})", "<b>ISP</b><script>x()</script>", "AS1"},
        {"{\"isp\":\"Bad\x1b[2Jname\",\"as\":\"AS2\"}", "Bad [2Jname", "AS2"},
        {"{\"isp\":\"Telef\xf4nica\",\"as\":\"AS3\"}", "Telef?nica", "AS3"},
        {"{\"isp\":\"Telefônica\",\"as\":\"AS4\"}", "Telefônica", "AS4"},
    };
    for (const Case& c : cases) {
        WanDiagResult result;
        ApplyProviderBody(result, c.body);
        EXPECT_EQ(result.isp, c.isp) << c.body;
        EXPECT_EQ(result.asn, c.asn) << c.body;
    }
}

TEST(Provider, OutsideTextIsCutOnACharacterBoundary) {
    const std::string longName = std::string(99, 'a') + "ção";
    WanDiagResult result;
    ApplyProviderBody(result, "{\"isp\":\"" + longName + "\",\"as\":\"AS" + std::string(60, '9') + "\"}");
    EXPECT_EQ(result.isp, std::string(99, 'a'));  // "ç" would not fit whole in 100 bytes
    EXPECT_EQ(result.asn.size(), 32u);
    EXPECT_EQ(OutsideText("\xe2\x82", 10), "??");
    EXPECT_EQ(OutsideText("\xed\xa0\x80", 10), "???");  // a UTF-16 surrogate is not UTF-8
}

TEST(Vpn, FirstNamedAdapterWithAnAddressWins) {
    using platform::Adapter;
    const auto adapter = [](const char* description, const char* ipv4) {
        Adapter a;
        a.description = description;
        a.ipv4 = ipv4;
        return a;
    };
    struct Case {
        std::vector<Adapter> adapters;
        bool active;
        const char* info;
    };
    const Case cases[] = {
        {{adapter("TAP-Windows Adapter V9", "10.8.0.6")}, true, "TAP-Windows Adapter V9 (10.8.0.6)"},
        {{adapter("TAP-Windows Adapter V9", "0.0.0.0"), adapter("wg0 (WireGuard)", "10.9.0.2")},
         true,
         "wg0 (WireGuard) (10.9.0.2)"},
        {{adapter("lo", "127.0.0.1"), adapter("enp3s0 (Intel Corporation I219-LM)", "192.168.0.10"),
          adapter("tun0 (TUN)", "10.8.0.6"), adapter("ppp0 (PPP VPN)", "10.10.0.1")},
         true,
         "tun0 (TUN) (10.8.0.6)"},
        {{adapter("tailscale0 (TUN)", "100.101.102.103")}, true, "tailscale0 (TUN) (100.101.102.103)"},
        {{adapter("ppp0 (PPP VPN)", "")}, false, ""},
        {{adapter("enp3s0 (Intel Corporation I219-LM)", "192.168.0.10")}, false, ""},
    };
    for (const Case& c : cases) {
        WanDiagResult result;
        DetectVpn(result, c.adapters);
        EXPECT_EQ(result.vpnActive, c.active) << c.info;
        EXPECT_EQ(result.vpnInfo, c.info);
    }
}

}  // namespace
}  // namespace velnora
