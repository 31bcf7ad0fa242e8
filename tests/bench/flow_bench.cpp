// Cost of one RTP packet through the call tracker as the number of concurrent
// calls grows (two streams each): every call from its own softphone address to
// one PBX, as in a call centre, and every call between the same two addresses.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "capture/packet_log_entry.h"
#include "flow/call_tracker.h"
#include "flow/sip_parser.h"

namespace velnora {
namespace {

constexpr uint32_t kStartSec = 1'700'000'000;

struct MediaLeg {
    std::string source, destination;
    PacketLogEntry entry;
};

std::string SipText(const std::string& firstLine, const std::string& callId, const std::string& cseq, int port) {
    const std::string body = "v=0\r\nc=IN IP4 10.0.0.1\r\nm=audio " + std::to_string(port) + " RTP/AVP 8\r\n";
    return firstLine + "\r\nCall-ID: " + callId + "\r\nCSeq: " + cseq +
           "\r\nFrom: <sip:1001@10.0.0.1>\r\nTo: <sip:2002@10.0.0.2>\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

void Feed(CallTracker& tracker, const std::string& source, const std::string& destination, const std::string& text) {
    PacketLogEntry entry;
    entry.tsSec = kStartSec;
    entry.time = "00:00:00.000";
    entry.payload.assign(text.begin(), text.end());
    tracker.ProcessPacket(source, destination, entry.payload, entry, 0, kStartSec * 1000.0);
}

// Calls set up with INVITE and 200 OK, each announcing its own pair of ports.
std::vector<MediaLeg> SetUpCalls(CallTracker& tracker, int calls, bool phonePerCall) {
    std::vector<MediaLeg> legs;
    for (int i = 0; i < calls; ++i) {
        const std::string id = "bench-" + std::to_string(i);
        const std::string phone = phonePerCall ? "10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1)
                                               : "10.0.0.1";
        const std::string pbx = "10.0.0.2";
        const int phonePort = 10000 + 2 * i, pbxPort = 30000 + 2 * i;
        Feed(tracker, phone + ":5060", pbx + ":5060", SipText("INVITE sip:2002@10.0.0.2 SIP/2.0", id, "1 INVITE", phonePort));
        Feed(tracker, pbx + ":5060", phone + ":5060", SipText("SIP/2.0 200 OK", id, "1 INVITE", pbxPort));
        for (int direction = 0; direction < 2; ++direction) {
            const std::string phoneMedia = phone + ":" + std::to_string(phonePort);
            const std::string pbxMedia = pbx + ":" + std::to_string(pbxPort);
            MediaLeg leg;
            leg.source = direction ? pbxMedia : phoneMedia;
            leg.destination = direction ? phoneMedia : pbxMedia;
            leg.entry.time = "00:00:00.000";
            leg.entry.payload.assign(172, 0x2A);
            leg.entry.payload[0] = 0x80;
            leg.entry.payload[1] = 8;
            const uint32_t ssrc = 0x1000 + 2 * i + direction;
            for (int b = 0; b < 4; ++b) leg.entry.payload[8 + b] = static_cast<uint8_t>(ssrc >> (24 - 8 * b));
            legs.push_back(std::move(leg));
        }
    }
    return legs;
}

// The packet-th RTP packet of the calls: each leg sends every 20 ms, the
// legs spread over that interval.
void SendMedia(CallTracker& tracker, std::vector<MediaLeg>& legs, uint64_t packet) {
    MediaLeg& leg = legs[packet % legs.size()];
    const uint64_t round = packet / legs.size();
    const uint64_t us = round * 20'000 + (packet % legs.size()) * 20'000 / legs.size();
    leg.entry.tsSec = kStartSec + static_cast<uint32_t>(us / 1'000'000);
    leg.entry.tsUsec = static_cast<uint32_t>(us % 1'000'000);
    const auto sequence = static_cast<uint16_t>(round);
    const auto timestamp = static_cast<uint32_t>(round * 160);
    auto& bytes = leg.entry.payload;
    bytes[2] = static_cast<uint8_t>(sequence >> 8);
    bytes[3] = static_cast<uint8_t>(sequence);
    for (int b = 0; b < 4; ++b) bytes[4 + b] = static_cast<uint8_t>(timestamp >> (24 - 8 * b));
    tracker.ProcessPacket(leg.source, leg.destination, bytes, leg.entry, 0xB8,
                          leg.entry.tsSec * 1000.0 + leg.entry.tsUsec / 1000.0);
}

void BM_ProcessPacketRtp(benchmark::State& state, bool phonePerCall) {
    CallTracker tracker;
    tracker.SetClock(TrackerClock::LastPacket);
    std::vector<MediaLeg> legs = SetUpCalls(tracker, static_cast<int>(state.range(0)), phonePerCall);
    uint64_t packet = 0;
    for (auto _ : state) SendMedia(tracker, legs, packet++);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_ProcessPacketRtp, PhonePerCall, true)->Arg(1)->Arg(100)->Arg(1000);
BENCHMARK_CAPTURE(BM_ProcessPacketRtp, OnePhone, false)->Arg(1)->Arg(100)->Arg(1000);

// What a reader pays for a copy of every call, each with its SIP dialogue,
// two streams after 10 s of media and its two flow entries.
void BM_SnapshotCalls(benchmark::State& state) {
    CallTracker tracker;
    tracker.SetClock(TrackerClock::LastPacket);
    std::vector<MediaLeg> legs = SetUpCalls(tracker, static_cast<int>(state.range(0)), true);
    for (uint64_t packet = 0; packet < 500 * legs.size(); ++packet) SendMedia(tracker, legs, packet);
    for (auto _ : state) benchmark::DoNotOptimize(tracker.SnapshotCalls());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SnapshotCalls)->Arg(100)->Arg(1000);

// Reading a SIP message grows with its size, not faster: a message of many
// header lines, and one long header, at 1, 16 and 64 KB.
void BM_ParseSipMessage(benchmark::State& state, bool longHeader) {
    std::string text = "INVITE sip:2002@10.0.0.2 SIP/2.0\r\n";
    const auto size = static_cast<size_t>(state.range(0));
    if (longHeader) text += "X-Long: " + std::string(size, 'a') + "\r\n";
    while (text.size() < size) text += "X-Header-" + std::to_string(text.size()) + ": value\r\n";
    text += "Call-ID: last@h\r\nCSeq: 1 INVITE\r\n\r\n";
    for (auto _ : state) {
        SipMessage message;
        benchmark::DoNotOptimize(ParseSipMessage(text, message));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK_CAPTURE(BM_ParseSipMessage, ManyLines, false)->Arg(1 << 10)->Arg(16 << 10)->Arg(64 << 10);
BENCHMARK_CAPTURE(BM_ParseSipMessage, LongHeader, true)->Arg(1 << 10)->Arg(16 << 10)->Arg(64 << 10);

}  // namespace
}  // namespace velnora
