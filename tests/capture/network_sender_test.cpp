#include "capture/network_sender.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "capture/sniffer.h"
#include "support/netns.h"

namespace velnora {
namespace {

using namespace std::chrono_literals;

TEST(ProbePackets, EchoRequestAndChecksum) {
    const auto packet = BuildEchoRequest(0xABCD, 5);
    EXPECT_EQ(packet[0], 8);
    EXPECT_EQ(packet[1], 0);
    EXPECT_EQ(packet[4] << 8 | packet[5], 0xABCD);
    EXPECT_EQ(packet[6] << 8 | packet[7], 5);
    // The checksum makes the one's-complement sum of all 32 bytes 0xFFFF.
    EXPECT_EQ(InternetChecksum(packet.data(), packet.size()), 0);
    EXPECT_EQ(UdpProbePayload(5), "MTR_SEQ=5");
}

TEST(ProbePackets, TcpSynFrame) {
    TcpSynProbe probe;
    probe.sourceIp = 0x0100000A;       // 10.0.0.1 in network order
    probe.destinationIp = 0x0200000A;  // 10.0.0.2
    probe.ttl = 7;
    probe.ipIdentification = 0x1234;
    probe.sourcePort = 33439;
    probe.sequenceNumber = 5;
    const auto frame = BuildTcpSynFrame(probe);
    EXPECT_EQ(frame[12] << 8 | frame[13], 0x0800);
    const uint8_t* ip = frame.data() + 14;
    EXPECT_EQ(ip[0], 0x45);
    EXPECT_EQ(ip[2] << 8 | ip[3], 40);
    EXPECT_EQ(ip[8], 7);
    EXPECT_EQ(ip[9], 6);
    EXPECT_EQ(InternetChecksum(ip, 20), 0);
    const uint8_t* tcp = ip + 20;
    EXPECT_EQ(tcp[0] << 8 | tcp[1], 33439);
    EXPECT_EQ(tcp[2] << 8 | tcp[3], 80);
    EXPECT_EQ(tcp[7], 5);
    EXPECT_EQ(tcp[12], 0x50);
    EXPECT_EQ(tcp[13], 0x02);
    EXPECT_EQ(tcp[14] << 8 | tcp[15], 8192);
    const uint8_t pseudo[12] = {10, 0, 0, 1, 10, 0, 0, 2, 0, 6, 0, 20};
    uint32_t partial = 0;
    for (int i = 0; i < 12; i += 2) partial += static_cast<uint32_t>(pseudo[i] << 8 | pseudo[i + 1]);
    EXPECT_EQ(InternetChecksum(tcp, 20, partial), 0);
}

TEST(ProbePackets, SequenceSpaceFitsWhatTheProbeCarries) {
    EXPECT_EQ(SequenceSpace(kProbeUdp), 65536 - 33434);
    EXPECT_EQ(SequenceSpace(kProbeTcp), 65536 - 33434);
    EXPECT_EQ(SequenceSpace(kProbeIcmp), 65536);
    EXPECT_EQ(kBasePort + SequenceSpace(kProbeUdp) - 1, 65535);
    // Runs of any length: the sequence wraps where the carried value would.
    EXPECT_EQ(NextSequence(32100, kProbeUdp), 32101);
    EXPECT_EQ(NextSequence(32101, kProbeUdp), 0);
    EXPECT_EQ(NextSequence(32101, kProbeTcp), 0);
    EXPECT_EQ(NextSequence(32101, kProbeIcmp), 32102);
    EXPECT_EQ(NextSequence(65535, kProbeIcmp), 0);
    SniffResult lastPort;
    lastPort.valid = true;
    lastPort.origSeq = 65535;
    EXPECT_EQ(ProbeKeyOf(lastPort, kProbeUdp, 0), 32101);
}

TEST(NetworkSender, UnresolvableHostFails) {
    NetworkSender sender;
    EXPECT_FALSE(sender.Init("", kBasePort));
    EXPECT_EQ(sender.LastError(), "Cannot resolve host: ");
    EXPECT_FALSE(sender.Init("no-such-host.invalid", kBasePort));
    EXPECT_EQ(sender.LastError(), "Cannot resolve host: no-such-host.invalid");
    EXPECT_TRUE(sender.Init("127.0.0.1", kBasePort));
    EXPECT_EQ(sender.TargetIp(), "127.0.0.1");
}

struct Captured {
    std::mutex lock;
    std::vector<PacketLogEntry> entries;
    std::vector<SniffResult> results;
    size_t Count() {
        std::lock_guard guard(lock);
        return entries.size();
    }
};

void Start(Sniffer& sniffer, Captured& into) {
    sniffer.StartCapture(
        [&](SniffResult r) {
            std::lock_guard guard(into.lock);
            into.results.push_back(r);
        },
        [&](PacketLogEntry e) {
            std::lock_guard guard(into.lock);
            into.entries.push_back(std::move(e));
        });
}

bool WaitForCount(Captured& c, size_t n) {
    for (int i = 0; i < 300 && c.Count() < n; ++i) std::this_thread::sleep_for(10ms);
    return c.Count() >= n;
}

int Ttl(const PacketLogEntry& e) { return e.rawFrame[14 + 8]; }
int U16(const std::vector<uint8_t>& b, size_t at) { return b[at] << 8 | b[at + 1]; }

// Real probes over a real link: client and target namespaces joined by a veth.
TEST(NetworkSender, ProbesCrossARealLink) {
    if (!test::HaveRoot()) GTEST_SKIP() << "network namespaces need root";
    test::NetnsRoute route("vcap", 0);
    ASSERT_TRUE(route.ok());
    const std::string dump = std::filesystem::temp_directory_path() / ("velnora_probes_" + std::to_string(getpid()) + ".pcap");

    Sniffer far, near;
    Captured atTarget, atClient;
    std::string error;
    {
        test::EnterNetns inTarget(route.Target());
        ASSERT_TRUE(inTarget.ok());
        ASSERT_TRUE(far.Open("src host 10.77.0.1", "prev", dump, error)) << error;
        Start(far, atTarget);
    }
    test::EnterNetns inClient(route.Client());
    ASSERT_TRUE(inClient.ok());
    ASSERT_TRUE(near.Open("icmp or (udp and dst portrange 33434-65535) or (tcp and src port 80)", "next", "", error))
        << error;
    Start(near, atClient);
    NetworkSender sender;
    ASSERT_TRUE(sender.Init(route.TargetIp(), kBasePort)) << sender.LastError();
    ASSERT_TRUE(sender.CanSendIcmp());
    sender.SetSniffer(&near);

    sender.SendProbe(5, 5, kProbeUdp);
    sender.SendProbe(6, 7, kProbeIcmp);
    sender.SendProbe(7, 9, kProbeTcp);  // the neighbour table is empty: resolution is triggered
    ASSERT_TRUE(WaitForCount(atTarget, 3));
    std::this_thread::sleep_for(200ms);
    far.Stop();
    near.Stop();

    std::vector<PacketLogEntry> probes;
    for (auto& e : atTarget.entries)
        if (e.protocol != "Eth 0x806") probes.push_back(e);
    ASSERT_EQ(probes.size(), 3u);
    const PacketLogEntry& udp = probes[0];
    EXPECT_EQ(udp.protocol, "UDP");
    EXPECT_EQ(udp.destination, "10.77.0.2:33439");
    EXPECT_EQ(std::string(udp.payload.begin(), udp.payload.end()), "MTR_SEQ=5");
    EXPECT_EQ(Ttl(udp), 5);
    const PacketLogEntry& icmp = probes[1];
    EXPECT_EQ(icmp.info, "Echo Request (Type=8)");
    EXPECT_EQ(U16(icmp.payload, 4), sender.EchoIdentifier());
    EXPECT_EQ(U16(icmp.payload, 6), 7);
    EXPECT_EQ(icmp.payload.size(), 32u);
    EXPECT_EQ(Ttl(icmp), 6);
    const PacketLogEntry& tcp = probes[2];
    EXPECT_EQ(tcp.info, "TCP SYN Src=33443 Dst=80");
    EXPECT_EQ(tcp.source, "10.77.0.1:33443");
    EXPECT_EQ(U16(tcp.rawFrame, 14 + 20 + 6), 9);  // low half of the TCP sequence number
    EXPECT_EQ(Ttl(tcp), 7);

    // The target's answers come back to the client decoded as probe answers.
    std::vector<int> answered;
    for (const SniffResult& r : atClient.results) {
        EXPECT_EQ(r.fromIp, "10.77.0.2");
        answered.push_back(r.origSeq);
    }
    EXPECT_NE(std::find(answered.begin(), answered.end(), 33439), answered.end());  // port unreachable
    EXPECT_NE(std::find(answered.begin(), answered.end(), 7), answered.end());      // echo reply
    EXPECT_NE(std::find(answered.begin(), answered.end(), 33443), answered.end());  // RST from port 80

    // tshark agrees that every checksum we built is right.
    const std::string command = "tshark -r " + dump +
                                " -o ip.check_checksum:TRUE -o tcp.check_checksum:TRUE -Y 'not arp'"
                                " -T fields -e ip.checksum.status -e icmp.checksum.status -e tcp.checksum.status 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string fields;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) fields += buffer;
    pclose(pipe);
    EXPECT_EQ(fields, "1\t\t\n1\t1\t\n1\t\t1\n");  // 1 = good
    std::filesystem::remove(dump);
}

}  // namespace
}  // namespace velnora

namespace velnora {
namespace {

TEST(ProbeKeyOf, MatchesOnlyOurAnswers) {
    auto answer = [](int origSeq, int echoId, bool valid = true) {
        SniffResult r;
        r.valid = valid;
        r.origSeq = origSeq;
        r.echoId = echoId;
        return r;
    };
    struct Case {
        const char* name;
        SniffResult answer;
        int protocol;
        std::optional<int> key;
    };
    const Case cases[] = {
        {"echo reply with our identifier", answer(7, 0x4242), kProbeIcmp, 7},
        {"echo reply of another program", answer(7, 0x1111), kProbeIcmp, std::nullopt},
        {"ICMP error quoting a UDP datagram in an ICMP run", answer(33440, -1), kProbeIcmp, std::nullopt},
        {"port unreachable for UDP probe 6", answer(33440, -1), kProbeUdp, 6},
        {"highest UDP key", answer(65535, -1), kProbeUdp, 65535 - 33434},
        {"port below the base", answer(33433, -1), kProbeUdp, std::nullopt},
        {"echo reply in a UDP run", answer(33440, 0x4242), kProbeUdp, std::nullopt},
        {"RST to probe port 33434", answer(33434, -1), kProbeTcp, 0},
        {"invalid result", answer(33440, -1, false), kProbeUdp, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ProbeKeyOf(c.answer, c.protocol, 0x4242), c.key) << c.name;
}

}  // namespace
}  // namespace velnora
