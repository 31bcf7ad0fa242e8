// Answers to our echo requests as a raw ICMP socket reads them.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/probe_socket.h"

namespace velnora::platform {
namespace {

std::vector<uint8_t> Ipv4(uint8_t protocol, const char* from, const char* to) {
    std::vector<uint8_t> header = {0x45, 0, 0, 0, 0, 0, 0, 0, 64, protocol, 0, 0};
    for (const char* address : {from, to}) {
        const uint32_t value = inet_addr(address);
        const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
        header.insert(header.end(), bytes, bytes + 4);
    }
    return header;
}

std::vector<uint8_t> Echo(uint8_t type, uint16_t identifier, uint16_t sequence) {
    return {type, 0, 0, 0, uint8_t(identifier >> 8), uint8_t(identifier), uint8_t(sequence >> 8), uint8_t(sequence)};
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A router's error about our request: its header, ICMP type and code, the quote.
std::vector<uint8_t> Error(uint8_t type, uint8_t code, const char* router, uint16_t identifier, uint16_t sequence) {
    return Join({Ipv4(1, router, "192.168.0.10"), {type, code, 0, 0, 0, 0, 0, 0},
                 Ipv4(1, "192.168.0.10", "203.0.113.53"), Echo(8, identifier, sequence)});
}

TEST(IcmpAnswer, EchoReplyAndRouterErrors) {
    const auto reply = Join({Ipv4(1, "203.0.113.53", "192.168.0.10"), Echo(0, 0x1234, 7)});
    auto answer = ParseIcmpPacket(reply.data(), reply.size());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->type, 0);
    EXPECT_EQ(answer->from, inet_addr("203.0.113.53"));
    EXPECT_EQ(answer->destination, inet_addr("203.0.113.53"));
    EXPECT_EQ(answer->identifier, 0x1234);
    EXPECT_EQ(answer->sequence, 7);

    for (const auto& [type, code] : {std::pair<uint8_t, uint8_t>{11, 0}, {3, 1}}) {
        const auto error = Error(type, code, "192.168.0.1", 0x1234, 8);
        answer = ParseIcmpPacket(error.data(), error.size());
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->type, type);
        EXPECT_EQ(answer->code, code);
        EXPECT_EQ(answer->from, inet_addr("192.168.0.1"));
        EXPECT_EQ(answer->destination, inet_addr("203.0.113.53"));
        EXPECT_EQ(answer->identifier, 0x1234);
        EXPECT_EQ(answer->sequence, 8);
    }
}

TEST(IcmpAnswer, NotAnAnswerToAnEchoRequest) {
    const auto request = Join({Ipv4(1, "192.168.0.10", "203.0.113.53"), Echo(8, 1, 1)});
    EXPECT_FALSE(ParseIcmpPacket(request.data(), request.size())) << "someone's request";
    const auto udp = Join({Ipv4(17, "192.168.0.10", "203.0.113.53"), Echo(0, 1, 1)});
    EXPECT_FALSE(ParseIcmpPacket(udp.data(), udp.size())) << "not ICMP";
    auto quotesUdp = Error(11, 0, "192.168.0.1", 1, 1);
    quotesUdp[20 + 8 + 9] = 17;
    EXPECT_FALSE(ParseIcmpPacket(quotesUdp.data(), quotesUdp.size())) << "an error about a UDP datagram";
    const auto whole = Error(11, 0, "192.168.0.1", 1, 1);
    for (size_t cut = 0; cut < whole.size(); ++cut)
        EXPECT_FALSE(ParseIcmpPacket(whole.data(), cut)) << "cut at " << cut;
    auto badLength = whole;
    badLength[0] = 0x44;  // a header length below 20 bytes
    EXPECT_FALSE(ParseIcmpPacket(badLength.data(), badLength.size()));
}

}  // namespace
}  // namespace velnora::platform
