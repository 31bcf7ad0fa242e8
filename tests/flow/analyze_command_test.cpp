#include "flow/analyze_command.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <unistd.h>

#include "capture/sniffer.h"
#include "flow_test_support.h"

namespace velnora {
namespace {

namespace fs = std::filesystem;

struct CommandRun {
    int status;
    std::string out, err;
};

CommandRun Analyze(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int status = RunAnalyzeCommand(args, out, err);
    return {status, out.str(), err.str()};
}

class AnalyzeCommand : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("velnora-analyze-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        capture = (dir / "calls.pcap").string();
        const std::string command = "python3 " VELNORA_SOURCE_DIR "/scripts/flow-make-capture.py --calls 3 --packets 120 --profile clean --out " + capture;
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir;
    std::string capture;
};

TEST_F(AnalyzeCommand, JsonCarriesCallsStreamsAndThreeStatisticsBlocks) {
    const CommandRun run = Analyze({capture, "--json", "--local-ip", "10.2.0.1"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto json = nlohmann::json::parse(run.out);
    EXPECT_EQ(json["packets"], 3 * (7 + 240));
    ASSERT_EQ(json["calls"].size(), 3u);
    const auto& call = json["calls"][0];
    EXPECT_EQ(call["state"], "Terminated");
    EXPECT_EQ(call["hangupBy"], "Softphone/PC");
    EXPECT_EQ(call["vendor"], "flow-make-capture");
    EXPECT_EQ(call["incoming"], true);  // the INVITEs go to 10.2.0.1
    EXPECT_EQ(call["direction"], "RECEPTIVA (Entrante)");
    EXPECT_EQ(call["inviteSeen"], true);
    EXPECT_EQ(call["setupMeasured"], true);
    EXPECT_EQ(call["answeredCounted"], true);
    EXPECT_GT(call["connectTime"].get<int64_t>(), call["inviteTime"].get<int64_t>());
    for (const char* field : {"inviteSrcIp", "pddMeasured", "finalised", "lastMessageTime", "lastStatusCode"})
        EXPECT_TRUE(call.contains(field)) << field;
    ASSERT_EQ(call["streams"].size(), 2u);
    for (const char* field : {"ssrc", "srcAddress", "dstAddress", "codec", "payloadType", "packetsReceived",
                              "packetsExpected", "packetsLost", "lossPercent", "jitterMs", "maxJitterMs",
                              "burstMax", "outOfOrder", "mos", "quality"})
        EXPECT_TRUE(call["streams"][0].contains(field)) << field;
    for (const char* block : {"statsAll", "statsIncoming", "statsOutgoing"}) EXPECT_TRUE(json.contains(block));
    EXPECT_EQ(json["statsAll"]["calls"], 3);
    EXPECT_EQ(json["statsIncoming"]["answered"], 3);
    EXPECT_EQ(json["statsOutgoing"]["calls"], 0);
    EXPECT_EQ(json["statsAll"]["meanPddMs"], 40);
    EXPECT_EQ(json["statsAll"]["responseCodes"]["200"], 3);
    EXPECT_EQ(json["statsAll"]["endReasons"]["Softphone/PC (BYE)"], 3);
}

TEST_F(AnalyzeCommand, TextListsCallsStreamsAndStatistics) {
    const CommandRun run = Analyze({capture});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* part : {"== Chamadas (3) ==", "== Fluxos RTP (6) ==", "== Estatisticas: todas as chamadas ==",
                             "== Estatisticas: RECEPTIVAS ==", "== Estatisticas: SAINTES ==", "SAINTE (Efetuada)",
                             "call-00002@flow-test", "ASR 100.0%", "PDD medio 40 ms", "200 OK: 3"})
        EXPECT_NE(run.out.find(part), std::string::npos) << part;
}

TEST_F(AnalyzeCommand, UnreadableFilesAndBadUsageFail) {
    const std::string text = (dir / "text.pcap").string();
    std::ofstream(text) << "not a capture";
    const std::string cut = (dir / "cut.pcap").string();
    fs::copy_file(capture, cut);
    fs::resize_file(cut, 3000);

    const CommandRun missing = Analyze({(dir / "missing.pcap").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("No such file"), std::string::npos) << missing.err;
    const CommandRun garbage = Analyze({text});
    EXPECT_EQ(garbage.status, 1);
    EXPECT_NE(garbage.err.find("text.pcap"), std::string::npos) << garbage.err;
    const CommandRun truncated = Analyze({cut});
    EXPECT_EQ(truncated.status, 1);
    EXPECT_NE(truncated.err.find("leitura interrompida"), std::string::npos) << truncated.err;
    EXPECT_NE(truncated.out.find("== Chamadas"), std::string::npos);  // what was read is still shown
    EXPECT_EQ(Analyze({}).status, 2);
    EXPECT_EQ(Analyze({capture, "--local-ip", "not-an-address"}).status, 2);
    EXPECT_EQ(Analyze({capture, capture}).status, 2);
}

// Captured text reaches a terminal: control bytes are shown, never obeyed.
TEST_F(AnalyzeCommand, ControlBytesInCapturedTextAreEscaped) {
    PacketLogEntry entry;
    const std::string sip = test::CallMessage("INVITE sip:b SIP/2.0", "evil\x1b[2Jid", "1 INVITE");
    std::vector<uint8_t> frame(42, 0);
    frame[12] = 0x08;
    const uint8_t ip[20] = {0x45, 0, 0, 0, 0, 0, 0, 0, 64, 17, 0, 0, 10, 0, 0, 1, 10, 0, 0, 2};
    std::copy(ip, ip + 20, frame.begin() + 14);
    const uint8_t udp[8] = {0x13, 0xC4, 0x13, 0xC4, 0, 0, 0, 0};
    std::copy(udp, udp + 8, frame.begin() + 34);
    frame.insert(frame.end(), sip.begin(), sip.end());
    const uint16_t ipLength = static_cast<uint16_t>(frame.size() - 14);
    frame[16] = static_cast<uint8_t>(ipLength >> 8);
    frame[17] = static_cast<uint8_t>(ipLength);
    entry.rawFrame = frame;
    entry.tsSec = 1'700'000'000;
    const std::string path = (dir / "evil.pcap").string();
    ASSERT_TRUE(Sniffer::WritePcapFile(path, {entry}));
    const CommandRun run = Analyze({path});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
    EXPECT_NE(run.out.find("evil\\x1B[2Jid"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace velnora
