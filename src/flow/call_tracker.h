#pragma once
// Rebuilds calls from captured packets: SIP grouped by Call-ID through a small
// state machine with call-centre counts, every other payload measured as RTP
// inside the call whose addresses and media ports it matches.

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "capture/packet_log_entry.h"
#include "flow/call_record.h"
#include "flow/call_stats.h"
#include "flow/media_router.h"
#include "flow/rtp_analyzer.h"

namespace velnora {

// Where the tracker's "now" comes from for its readers (the authentication
// time-out sweep, and views judging staleness, silence and one-way media).
// Packet times always come from the capture time stamps.
enum class TrackerClock {
    WallClock,   // a live capture: stamps and the wall clock advance together
    LastPacket,  // a capture file: time stands at the latest packet read
};

struct StatsSnapshot {
    CallStats all;
    CallStats incoming;
    CallStats outgoing;
};

class CallTracker {
public:
    // Feeds one captured packet (called in capture order). Source and destination
    // are "ip:port"; the entry gives the capture time text and stamp; arrivalMs is
    // the capture time in milliseconds since 1970.
    void ProcessPacket(std::string_view source, std::string_view destination,
                       std::span<const uint8_t> payload, const PacketLogEntry& entry, uint8_t tos,
                       double arrivalMs);
    // Feeds logged packets in capture order as ProcessPacket would, each with
    // its own addresses, TOS and stamp, under one hold of the lock.
    void ProcessEntries(std::span<const std::shared_ptr<const PacketLogEntry>> entries);

    // Every call with its messages and streams, by first capture time text.
    [[nodiscard]] std::vector<CallRecord> SnapshotCalls() const;
    // Finalises unanswered authentication challenges, then copies the three blocks.
    [[nodiscard]] StatsSnapshot SnapshotStats();

    void ClearAll();
    void ResetStats();
    void SetLocalAddress(const std::string& localIp);

    void SetClock(TrackerClock clock);
    // The readers' now, ns since 1970 (see TrackerClock).
    [[nodiscard]] int64_t Now() const;

private:
    void ProcessLocked(std::string_view source, std::string_view destination, std::span<const uint8_t> payload,
                       const PacketLogEntry& entry, uint8_t tos, double arrivalMs);
    void HandleSip(std::string_view text, std::string_view srcIp, std::string_view dstIp,
                   const PacketLogEntry& entry, int64_t nowNs);
    void HandleMedia(std::string_view source, std::string_view destination,
                     std::span<const uint8_t> payload, const PacketLogEntry& entry, uint8_t tos,
                     int64_t nowNs);
    void RunStateMachine(CallRef call, const SipMessage& message, std::string_view text, int64_t nowNs);
    [[nodiscard]] static bool AnswersSetup(const CallRecord& call, const SipMessage& response);
    void OnSetupResponse(CallRef call, const SipMessage& response, std::string_view text, int64_t nowNs);
    void OnBye(CallRecord& call, const SipMessage& message, std::string_view text, int64_t nowNs);
    void OnInvite(CallRef call, const SipMessage& message, std::string_view text, int64_t nowNs);
    void OnSetupInvite(CallRecord& call, const SipMessage& invite, bool first);
    void OnAnswer(CallRef call, const SipMessage& answer, std::string_view text, int64_t nowNs);
    void AddAnswerPort(CallRef call, const SipMessage& answer, std::string_view text);
    void OnCancel(CallRecord& call, const SipMessage& message);

    // How a finished call counts: with the status and end reason, a call
    // ended by BYE counts nothing more, the others one cancelled or failed call.
    enum class CallEnd { Ended, Cancelled, Failed };
    // Counts the call's outcome once; false when it was already counted.
    bool Finalise(CallRecord& call, int32_t status, CallEnd end, std::string endReason);
    // What a failure of the call's setup counted, to be taken back when a new
    // INVITE sets the call up again.
    struct CountedFailure {
        int32_t status = 0;
        std::string endReason;
        bool inFigures = true;  // false once ResetStats has cleared the figures
    };
    using FailureMap = std::unordered_map<const CallRecord*, CountedFailure>;
    void Reopen(CallRecord& call, FailureMap::iterator failure);
    void SweepAuthTimeouts(int64_t nowNs);

    void AddMediaPort(CallRef call, std::string_view sdpText);

    // Brings the flow entries of the call's copy up to date.
    void WriteFlowEntries(const CallRecord& call, CallRecord& copy) const;

    template <typename Update>
    void Count(const CallRecord& call, Update update);

    [[nodiscard]] int64_t NowLocked() const;
    [[nodiscard]] int64_t PacketTime(const PacketLogEntry& entry, double arrivalMs);

    mutable std::mutex lock;
    CallMap callMap;
    CallStats statsAll;
    CallStats statsIncoming;
    CallStats statsOutgoing;
    std::string localIp;

    TrackerClock clock_ = TrackerClock::WallClock;
    int64_t lastPacketNs_ = 0;
    // Which call each media packet belongs to.
    MediaRouter router_{callMap};
    // Each call's RTP flow entries.
    std::unordered_map<const CallRecord*, FlowEntries> flowEntries_;
    // Calls that a failure of their setup ended.
    FailureMap failures_;
};

}  // namespace velnora
