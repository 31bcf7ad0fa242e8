// A call without SDP ports on lo, and TCP, ICMP and DNS between its two
// signalling hosts, captured twice: live through FlowCore's filter, and whole
// into a file that analyze then reads with the same SIP port and media range.
// Neither finds media in that traffic, and both count the call alike.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "capture/sniffer.h"
#include "flow/call_tracker.h"
#include "flow/flow_core.h"
#include "support/netns.h"

namespace velnora {
namespace {

namespace fs = std::filesystem;

TEST(TrafficSelectionLive, AnalyzeTakesWhatTheLiveCaptureTakes) {
    if (!test::HaveRoot() && !test::RunUnprivileged())
        GTEST_SKIP() << "live capture on lo needs root, or the capture helper holding the rights";
    ASSERT_TRUE(!test::RunUnprivileged() || test::HoldsNoCapability());
    const fs::path dir = fs::temp_directory_path() / ("velnora-selection-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const int sipPort = 21000 + getpid() % 500 * 2;  // a port of this run's own; media on an unusual range
    const int rtpFirst = 47000, rtpLast = 47099;
    const std::string callId = "selection-" + std::to_string(getpid());
    const std::string capture = (dir / "everything.pcap").string();

    Sniffer everything;
    std::string error;
    ASSERT_TRUE(everything.Open("", "lo", capture, error)) << error;
    everything.StartCapture([](SniffResult) {}, [](PacketLogEntry&&) {});
    FlowCore core;
    CallTracker tracker;
    tracker.SetLocalAddress("127.0.0.1");
    ASSERT_TRUE(core.Start("lo", sipPort, rtpFirst, rtpLast));
    std::atomic<bool> capturing{true};
    FeedCursor cursor;
    std::thread feeder([&] {
        while (capturing) {
            FeedTracker(core, tracker, cursor);
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
    });
    const std::string traffic = "python3 " VELNORA_TEST_DIR "/flow/lo_mixed_traffic.py " + std::to_string(sipPort) + " " + callId;
    EXPECT_EQ(std::system(traffic.c_str()), 0);
    capturing = false;
    feeder.join();
    core.Stop();
    everything.Stop();
    while (FeedTracker(core, tracker, cursor) > 0) {
    }

    const std::vector<CallRecord> calls = tracker.SnapshotCalls();
    const auto live = std::find_if(calls.begin(), calls.end(), [&](const CallRecord& c) { return c.callId == callId; });
    ASSERT_NE(live, calls.end());
    EXPECT_EQ(live->state, "Terminated");
    EXPECT_TRUE(live->mediaPorts.empty());
    EXPECT_TRUE(live->streams.empty());
    EXPECT_EQ(live->messages.size(), 5u);  // the SIP messages, no media flow entry

    const std::string report = (dir / "report.json").string();
    const std::string analyze = std::string(VELNORA_PROGRAM) + " analyze " + capture + " --json --local-ip 127.0.0.1 --sip-port " +
                                std::to_string(sipPort) + " --rtp-range " + std::to_string(rtpFirst) + "-" +
                                std::to_string(rtpLast) + " >" + report;
    ASSERT_EQ(std::system(analyze.c_str()), 0);
    std::ifstream in(report);
    const nlohmann::json file = nlohmann::json::parse(in);
    const nlohmann::json* call = nullptr;
    for (const auto& c : file["calls"])
        if (c["callId"] == callId) call = &c;
    ASSERT_NE(call, nullptr);
    EXPECT_EQ((*call)["state"], live->state);
    EXPECT_EQ((*call)["answeredCounted"], live->answeredCounted);
    EXPECT_TRUE((*call)["streams"].empty());
    EXPECT_EQ((*call)["messages"].size(), live->messages.size());

    // The file holds the TCP, ICMP and DNS packets that analyze left out.
    const std::string count = "tshark -n -r " + capture + " -Y 'tcp or icmp or udp.port == 53531' 2>/dev/null | wc -l";
    FILE* pipe = popen(count.c_str(), "r");
    int others = 0;
    ASSERT_EQ(fscanf(pipe, "%d", &others), 1);
    pclose(pipe);
    EXPECT_GE(others, 8);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace velnora
