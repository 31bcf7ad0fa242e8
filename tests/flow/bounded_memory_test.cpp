// The whole program on a capture of large frames: 2,000,000 RTP-sized UDP
// packets with a 64 KB datagram (as a host capture with offloading shows them)
// every 100th, streamed through a pipe so no file of 1.7 GB is written.
// Recycled log entries used to keep their largest payload for good, and the
// pool grew towards a gigabyte; now the peak is what the log holds.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace velnora {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kPackets = 2'000'000;
constexpr uint32_t kLargeEvery = 100;
constexpr size_t kLargePayload = 64'000;
constexpr long kPeakLimitKiB = 256 * 1024;  // before the fix: over 1 GiB

// Ethernet, IPv4 and UDP from 10.0.0.1:40000 to 10.0.0.2:40002, then the payload.
std::vector<uint8_t> UdpFrame(size_t payloadBytes) {
    std::vector<uint8_t> frame(14 + 20 + 8 + payloadBytes, 0x55);
    frame[12] = 0x08;
    frame[13] = 0x00;
    const size_t ipLength = 20 + 8 + payloadBytes;
    const uint8_t ip[20] = {0x45, 0xB8, static_cast<uint8_t>(ipLength >> 8), static_cast<uint8_t>(ipLength), 0, 0, 0, 0,
                            64,   17,   0, 0, 10, 0, 0, 1, 10, 0, 0, 2};
    std::memcpy(frame.data() + 14, ip, sizeof ip);
    const size_t udpLength = 8 + payloadBytes;
    const uint8_t udp[8] = {0x9C, 0x40, 0x9C, 0x42, static_cast<uint8_t>(udpLength >> 8), static_cast<uint8_t>(udpLength),
                            0, 0};
    std::memcpy(frame.data() + 34, udp, sizeof udp);
    frame[42] = 0x80;  // RTP version 2
    return frame;
}

bool WriteAll(int fd, const void* bytes, size_t size) {
    const auto* at = static_cast<const uint8_t*>(bytes);
    while (size > 0) {
        const ssize_t written = write(fd, at, size);
        if (written <= 0) return false;
        at += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool WriteCapture(int fd) {
    const uint32_t header[6] = {0xA1B2C3D4, 0x00040002, 0, 0, 262144, 1};
    if (!WriteAll(fd, header, sizeof header)) return false;
    const std::vector<uint8_t> small = UdpFrame(172), large = UdpFrame(kLargePayload);
    for (uint32_t n = 0; n < kPackets; ++n) {
        const std::vector<uint8_t>& frame = n % kLargeEvery == 0 ? large : small;
        const uint32_t record[4] = {1'700'000'000 + n / 50'000, n % 50'000 * 20, static_cast<uint32_t>(frame.size()),
                                    static_cast<uint32_t>(frame.size())};
        if (!WriteAll(fd, record, sizeof record) || !WriteAll(fd, frame.data(), frame.size())) return false;
    }
    return true;
}

TEST(AnalyzeMemory, PeakStaysBoundedOnACaptureOfLargeFrames) {
    const fs::path dir = fs::temp_directory_path() / ("velnora-memory-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string pipe = (dir / "large.pcap").string(), report = (dir / "report.json").string();
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0) << std::strerror(errno);
    std::signal(SIGPIPE, SIG_IGN);  // a reader that fails shows as a failed write

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int out = open(report.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, STDOUT_FILENO);
        execl(VELNORA_PROGRAM, "velnora-connect", "analyze", pipe.c_str(), "--json", static_cast<char*>(nullptr));
        _exit(127);
    }
    const int fd = open(pipe.c_str(), O_WRONLY);  // waits for the reader
    const bool written = fd >= 0 && WriteCapture(fd);
    if (fd >= 0) close(fd);
    int status = 0;
    rusage usage{};
    ASSERT_EQ(wait4(child, &status, 0, &usage), child);
    EXPECT_TRUE(written);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

    std::ifstream in(report);
    EXPECT_EQ(nlohmann::json::parse(in)["packets"], kPackets);  // every frame went through the log
    EXPECT_LT(usage.ru_maxrss, kPeakLimitKiB) << "peak " << usage.ru_maxrss / 1024 << " MiB";
    RecordProperty("peakMiB", static_cast<int>(usage.ru_maxrss / 1024));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace velnora
