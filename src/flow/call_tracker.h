#pragma once
// Rebuilds calls from captured packets: SIP grouped by Call-ID through a small
// state machine with call-centre counts, every other payload measured as RTP
// inside the call whose addresses and media ports it matches.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "capture/packet_log_entry.h"
#include "flow/call_record.h"
#include "flow/call_stats.h"
#include "flow/flat_cache.h"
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
    using CallMap = std::map<std::string, CallRecord, std::less<>>;
    using CallRef = CallMap::iterator;
    struct CallRefLess {
        bool operator()(const CallRef& a, const CallRef& b) const { return a->first < b->first; }
    };
    using CallSet = std::set<CallRef, CallRefLess>;

    // Calls that can take media between one pair of addresses (either order):
    // those without announced ports take any port, the others their ports only.
    struct MediaCandidates {
        CallSet anyPort;
        std::unordered_map<int32_t, CallSet> byPort;
        size_t versionSlot = 0;  // where indexVersions_ counts its changes
    };
    using AddressPair = std::pair<std::string, std::string>;  // sorted
    using AddressPairView = std::pair<std::string_view, std::string_view>;
    struct AddressPairHash {
        using is_transparent = void;
        size_t operator()(const AddressPairView& pair) const {
            const std::hash<std::string_view> hash;
            return hash(pair.first) * 31 + hash(pair.second);
        }
        size_t operator()(const AddressPair& pair) const { return (*this)(AddressPairView(pair.first, pair.second)); }
    };
    struct AddressPairEqual {
        using is_transparent = void;
        template <typename A, typename B>
        bool operator()(const A& a, const B& b) const {
            return std::string_view(a.first) == std::string_view(b.first) &&
                   std::string_view(a.second) == std::string_view(b.second);
        }
    };

    // What the media path found for one (source, destination) address text
    // pair: the call that takes it (callMap.end() for none), the flow entry of
    // its direction once a packet was counted, and the stream of its latest
    // SSRC. Valid while the index entry it was found through stays as it was
    // (see IsCurrent).
    struct MediaRoute {
        CallRef call;
        size_t versionSlot = 0;  // of the pair's index entry; 0 when the pair had none
        uint64_t version = 0;    // indexVersions_[versionSlot] when it was found
        FlowEntryState* flow = nullptr;
        RtpStream* stream = nullptr;
        uint32_t ssrc = 0;              // SSRC of stream
        bool addressesChanged = false;  // AddressesChanged of stream and the pair
    };

    // An address text's bytes as three 8-byte words, overlapping as needed,
    // and its length: equal keys mean equal texts, with nothing parsed or
    // allocated. Texts of 8 to 24 bytes fit ("255.255.255.255:65535" is 21).
    struct AddressKey {
        uint64_t head = 0;
        uint64_t middle = 0;
        uint64_t tail = 0;
        uint64_t size = 0;
        bool operator==(const AddressKey&) const = default;
    };
    struct RouteKey {
        AddressKey source;
        AddressKey destination;
        bool operator==(const RouteKey&) const = default;
    };
    struct RouteKeyHash {
        size_t operator()(const RouteKey& key) const;
    };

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
    void IndexMediaCall(CallRef call);
    MediaCandidates& IndexEntryOf(const CallRecord& record);
    [[nodiscard]] MediaRoute FindMediaRoute(std::string_view source, std::string_view destination);
    [[nodiscard]] bool IsCurrent(const MediaRoute& route) const;
    [[nodiscard]] static std::optional<AddressKey> KeyOf(std::string_view address);
    // The remembered route of the pair, found again when stale; or scratch,
    // filled afresh, for texts that cannot be keyed.
    MediaRoute& RouteOf(std::string_view source, std::string_view destination, MediaRoute& scratch);
    RtpStream& StreamOf(MediaRoute& route, const RtpPacket& packet, std::string_view kind);
    void CountInFlowEntry(MediaRoute& route, const RtpPacket& packet, std::string_view kind);
    void FillEndpointsBefore(CallRef taken);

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
    // Index of media candidates by address pair, so a packet finds its call
    // without walking every call.
    std::unordered_map<AddressPair, MediaCandidates, AddressPairHash, AddressPairEqual> mediaIndex_;
    // Changes of each index entry, so that a route found through an older
    // state is found again; slot 0 counts the entries, for routes whose pair
    // had none. One small array, where the entries themselves lie scattered.
    std::vector<uint64_t> indexVersions_{0};
    // Calls whose endpoints are still unknown; a media packet fills those that
    // come before the call it is tied to (map order).
    CallSet pendingEndpoints_;
    // Each call's RTP flow entries.
    std::unordered_map<const CallRecord*, FlowEntries> flowEntries_;
    // Calls that a failure of their setup ended.
    FailureMap failures_;
    // The media path's findings by (source, destination) address, so a packet
    // of a known pair skips the index, the port parsing and the walk of the
    // call's flow entries. Bounded: emptied when full, so traffic of many
    // unknown addresses cannot grow it.
    static constexpr size_t kMaxMediaRoutes = 4096;
    FlatCache<RouteKey, MediaRoute, RouteKeyHash> mediaRoutes_{kMaxMediaRoutes};
};

}  // namespace velnora
