// The capture helper (velnora-connect-capture) on its own and behind the
// capture session: what it refuses, what it captures and injects on a veth
// pair, the rights it keeps, and that it ends with its parent.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "capture/frame_path.h"
#include "capture/sniffer.h"
#include "frames.h"
#include "support/netns.h"
#include "support/run_text.h"

namespace velnora {
namespace {

using namespace std::chrono_literals;
const std::string kHelper = VELNORA_CAPTURE_HELPER;

// Every process whose parent is `parent`.
std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> children;
    DIR* proc = opendir("/proc");
    while (dirent* entry = proc ? readdir(proc) : nullptr) {
        const pid_t pid = std::atoi(entry->d_name);
        if (pid <= 0) continue;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent && state != 'Z')
            children.push_back(pid);
    }
    if (proc) closedir(proc);
    return children;
}

// "CapEff", "NoNewPrivs", ... of /proc/PID/status.
std::map<std::string, std::string> ProcessStatus(pid_t pid) {
    std::map<std::string, std::string> fields;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        const auto colon = line.find(':');
        const auto value = line.find_first_not_of(" \t", colon + 1);
        if (colon != std::string::npos) fields[line.substr(0, colon)] = value == std::string::npos ? "" : line.substr(value);
    }
    return fields;
}

bool Gone(pid_t pid) {
    const auto status = ProcessStatus(pid);
    return status.empty() || status.at("State").starts_with("Z");
}

struct Seen {
    std::mutex lock;
    std::vector<PacketLogEntry> entries;
    std::vector<SniffResult> results;

    void Start(Sniffer& sniffer) {
        sniffer.StartCapture(
            [this](SniffResult r) {
                std::lock_guard guard(lock);
                results.push_back(std::move(r));
            },
            [this](PacketLogEntry&& e) {
                std::lock_guard guard(lock);
                entries.push_back(std::move(e));
            });
    }
    // Waits up to 3 s until `count` entries satisfy `match`.
    bool WaitFor(size_t count, const std::function<bool(const PacketLogEntry&)>& match) {
        for (int i = 0; i < 300; ++i) {
            {
                std::lock_guard guard(lock);
                if (static_cast<size_t>(std::count_if(entries.begin(), entries.end(), match)) >= count) return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
};

// The first line of what the helper writes on standard error, and its exit status.
std::pair<std::string, int> RunHelper(const std::string& prefix, const std::string& arguments) {
    const std::string output = test::RunText(prefix + " " + kHelper + " " + arguments +
                                             " </dev/null 2>&1 >/dev/null; echo \"status $?\"");
    const auto cut = output.find('\n');
    const auto statusAt = output.rfind("status ");
    return {cut == std::string::npos || cut > statusAt ? "" : output.substr(0, cut),
            std::atoi(output.c_str() + statusAt + 7)};
}

TEST(CaptureHelper, RefusesWhatItDoesNotExpectWithAClearMessage) {
    if (!test::HaveRoot()) GTEST_SKIP() << "opening lo needs the capture rights (run as root)";
    struct Case {
        std::string arguments;
        std::string message;
        int status;
    };
    const std::vector<Case> cases = {
        {"--device velnora-nosuch0 --filter ''", "Device not found: velnora-nosuch0", 1},
        {"--device lo --filter 'udp and and port'", "Unable to compile packet filter.", 1},
        {"--device lo --filter '' --write /tmp/x.pcap", "velnora-connect-capture: unexpected argument: --write", 2},
        {"--device lo", "velnora-connect-capture: missing --filter", 2},
        {"--device lo --filter '' --snaplen 10", "velnora-connect-capture: bad snap length: 10", 2},
    };
    for (const Case& c : cases) {
        const auto [message, status] = RunHelper("", c.arguments);
        EXPECT_EQ(message, c.message) << c.arguments;
        EXPECT_EQ(status, c.status) << c.arguments;
    }
    // Without the rights (this build of it has none of its own): libpcap's reason, as a direct capture gives it.
    const auto [message, status] = RunHelper("setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all",
                                             "--device lo --filter ''");
    EXPECT_EQ(message.rfind("pcap_open_live failed: lo: ", 0), 0u) << message;
    EXPECT_NE(message.find("ermission"), std::string::npos) << message;
    EXPECT_EQ(status, 1);
}

TEST(CaptureHelper, TheCaptureSessionGivesTheHelpersErrorTexts) {
    Sniffer sniffer;
    sniffer.UseHelper(kHelper);
    std::string error;
    EXPECT_FALSE(sniffer.Open("udp", "velnora-nosuch0", "", error));
    EXPECT_EQ(error, "Device not found: velnora-nosuch0");
    if (test::HaveRoot()) {
        EXPECT_FALSE(sniffer.Open("udp and and port", "lo", "", error));
        EXPECT_EQ(error, "Unable to compile packet filter.");
    }
    Sniffer missing;
    missing.UseHelper("/nonexistent/velnora-connect-capture");
    EXPECT_FALSE(missing.Open("udp", "lo", "", error));
    EXPECT_EQ(error, "pcap_open_live failed: cannot run /nonexistent/velnora-connect-capture: No such file or directory");
    EXPECT_FALSE(missing.SendRaw(reinterpret_cast<const uint8_t*>("x"), 1));
}

// client --veth-- target: the client captures through the helper and hands it
// a TCP SYN and an ICMP echo request to inject; the target sees both, and
// the client's capture sees the answers.
TEST(CaptureHelper, CapturesAndInjectsOnAVethPairHoldingNoRight) {
    if (!test::HaveRoot()) GTEST_SKIP() << "network namespaces need root";
    test::NetnsRoute route("vhlp", 0);
    ASSERT_TRUE(route.ok());
    const std::string dump = std::filesystem::temp_directory_path() / ("velnora_helper_" + std::to_string(getpid()) + ".pcap");
    Sniffer far, near;
    Seen atTarget, atClient;
    std::string error;
    {
        test::EnterNetns inTarget(route.Target());
        ASSERT_TRUE(inTarget.ok());
        ASSERT_TRUE(far.Open("src host 10.77.0.1 and (tcp or icmp)", "prev", "", error)) << error;
        atTarget.Start(far);
    }
    test::EnterNetns inClient(route.Client());
    ASSERT_TRUE(inClient.ok());
    near.UseHelper(kHelper);
    ASSERT_TRUE(near.Open("icmp or tcp", "next", dump, error)) << error;
    EXPECT_EQ(near.DumpError(), "");
    atClient.Start(near);

    // The helper gave up every capability before it took a frame to inject.
    const std::vector<pid_t> helpers = ChildrenOf(getpid());
    ASSERT_EQ(helpers.size(), 1u);
    const auto status = ProcessStatus(helpers[0]);
    for (const char* set : {"CapInh", "CapPrm", "CapEff", "CapAmb"}) EXPECT_EQ(status.at(set), "0000000000000000") << set;
    EXPECT_EQ(status.at("NoNewPrivs"), "1");

    const auto way = LookupFramePath(inet_addr(route.TargetIp().c_str()), {});
    ASSERT_TRUE(way);
    EXPECT_EQ(way->device, "next");
    TcpSynProbe syn;
    static_cast<FramePath&>(syn) = way->path;
    syn.ttl = 9;
    syn.sourcePort = 33500;
    syn.sequenceNumber = 0x12340005;
    const auto synFrame = BuildTcpSynFrame(syn);
    ASSERT_TRUE(near.SendRaw(synFrame.data(), synFrame.size()));
    FramePath echoPath = way->path;
    echoPath.ttl = 8;
    const auto echo = BuildEchoRequest(0x4321, 17);
    const auto echoFrame = BuildIcmpFrame(echoPath, echo.data(), echo.size());
    ASSERT_TRUE(near.SendRaw(echoFrame.data(), echoFrame.size()));

    EXPECT_TRUE(atTarget.WaitFor(1, [](const PacketLogEntry& e) { return e.info == "TCP SYN Src=33500 Dst=80"; }));
    EXPECT_TRUE(atTarget.WaitFor(1, [](const PacketLogEntry& e) { return e.info == "Echo Request (Type=8)"; }));
    // The client's capture holds the probes it sent, as it would hold probes
    // sent through kernel sockets, and the target's RST from port 80 and echo
    // reply as answers to them.
    EXPECT_TRUE(atClient.WaitFor(1, [](const PacketLogEntry& e) { return e.info == "TCP SYN Src=33500 Dst=80"; }));
    EXPECT_TRUE(atClient.WaitFor(1, [](const PacketLogEntry& e) { return e.info == "Echo Request (Type=8)"; }));
    EXPECT_TRUE(atClient.WaitFor(1, [](const PacketLogEntry& e) { return e.info == "TCP ACK RST Src=80 Dst=33500"; }));
    EXPECT_TRUE(atClient.WaitFor(1, [](const PacketLogEntry& e) { return e.info == "Echo Reply (Type=0)"; }));
    {
        std::lock_guard guard(atClient.lock);
        std::map<int, int> answers;  // probe protocol -> how many, from the target
        for (const SniffResult& r : atClient.results)
            if (r.fromIp == route.TargetIp() && r.probeProtocol != 17) ++answers[r.probeProtocol];  // 17: the neighbour look-up's UDP nudge
        EXPECT_EQ(answers, (std::map<int, int>{{1, 1}, {6, 1}}));
    }
    EXPECT_FALSE(near.LoopEnded());

    // Anything but a probe ends the helper, and the capture says why.
    const test::Bytes udp = test::Cat({test::Bytes(synFrame.begin(), synFrame.begin() + 14),
                                       test::Ipv4(17, "10.77.0.1", "10.77.0.2", 64, 0, 28), test::Udp(1, 2)});
    EXPECT_TRUE(near.SendRaw(udp.data(), udp.size()));  // handed over; the helper refuses it
    for (int i = 0; i < 300 && !near.LoopEnded(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(near.LoopEnded());
    EXPECT_EQ(near.EndReason(), "capture helper ended: refused a frame that is not a TCP SYN or ICMP echo probe");
    near.Stop();
    far.Stop();
    EXPECT_TRUE(ChildrenOf(getpid()).empty());

    // The program wrote the capture file from the helper's stream.
    const std::string frames = test::RunText("tshark -r " + dump +
                                             " -Y 'tcp or icmp.type == 0 or icmp.type == 8' -T fields"
                                             " -e ip.src -e ip.dst -e ip.proto 2>/dev/null | sort");
    EXPECT_EQ(frames, "10.77.0.1\t10.77.0.2\t1\n10.77.0.1\t10.77.0.2\t6\n10.77.0.2\t10.77.0.1\t1\n10.77.0.2\t10.77.0.1\t6\n");
    std::filesystem::remove(dump);
}

// Every datagram of a burst is either delivered or counted as dropped by the
// kernel, whether the ring is this process's own or the helper's (which
// reports its count): a reader that stalls loses frames, never silently.
// The burst crosses a veth (on lo the kernel's ring holds both the outgoing
// and the incoming copy of each datagram).
TEST(CaptureHelper, KernelDropsAreCountedEitherWay) {
    if (!test::HaveRoot()) GTEST_SKIP() << "namespaces and direct capture need root";
    test::NetnsRoute route("vdrop", 0);
    ASSERT_TRUE(route.ok());
    int sender = -1;
    {
        test::EnterNetns inTarget(route.Target());
        ASSERT_TRUE(inTarget.ok());
        sender = socket(AF_INET, SOCK_DGRAM, 0);
    }
    test::EnterNetns inClient(route.Client());
    ASSERT_TRUE(inClient.ok());
    constexpr size_t kSent = 40000;
    for (const bool throughHelper : {false, true}) {
        SCOPED_TRACE(throughHelper ? "through the helper" : "direct");
        Sniffer sniffer;
        if (throughHelper) sniffer.UseHelper(kHelper);
        std::string error;
        ASSERT_TRUE(sniffer.Open("udp dst port 47009", "next", "", error, 1 << 20)) << error;
        std::atomic<size_t> delivered{0};
        sniffer.StartCapture([](SniffResult) {}, [&](PacketLogEntry&&) {
            // The reader stalls at first, long enough for the burst to overflow the ring.
            if (delivered.fetch_add(1) == 0) std::this_thread::sleep_for(1500ms);
        });
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(47009);
        to.sin_addr.s_addr = inet_addr("10.77.0.1");
        const std::string payload(172, 'r');
        for (size_t i = 0; i < kSent; ++i)
            sendto(sender, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        // Until every datagram is accounted for, or nothing changes for 3 s.
        auto accounted = [&] { return delivered.load() + sniffer.KernelDrops(); };
        for (auto last = accounted(), quiet = size_t{0}; accounted() < kSent && quiet < 30; ++quiet) {
            std::this_thread::sleep_for(100ms);
            if (accounted() != last) quiet = 0, last = accounted();
        }
        sniffer.Stop();
        EXPECT_GT(sniffer.KernelDrops(), 0u);
        EXPECT_EQ(delivered.load() + sniffer.KernelDrops(), kSent);
    }
    close(sender);
}

// A process that dies without stopping its capture (killed): the helper sees
// its channel end and goes too.
TEST(CaptureHelper, EndsWhenItsParentIsKilled) {
    if (!test::HaveRoot()) GTEST_SKIP() << "opening lo needs the capture rights (run as root)";
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t parent = fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
        Sniffer sniffer;
        sniffer.UseHelper(kHelper);
        std::string error;
        pid_t helper = 0;
        if (sniffer.Open("udp port 9", "lo", "", error)) helper = ChildrenOf(getpid()).at(0);
        (void)!write(report[1], &helper, sizeof helper);
        pause();
        _exit(0);
    }
    close(report[1]);
    struct Reaper {  // the forked parent never outlives the test
        pid_t pid;
        ~Reaper() {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } reaper{parent};
    pid_t helper = 0;
    ASSERT_EQ(read(report[0], &helper, sizeof helper), static_cast<ssize_t>(sizeof helper));
    close(report[0]);
    ASSERT_GT(helper, 0);
    EXPECT_FALSE(Gone(helper));
    kill(parent, SIGKILL);
    const auto killed = std::chrono::steady_clock::now();
    while (!Gone(helper) && std::chrono::steady_clock::now() - killed < 3s) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(Gone(helper));
    std::printf("helper ended %.1f ms after its parent was killed\n",
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - killed).count());
}

}  // namespace
}  // namespace velnora
