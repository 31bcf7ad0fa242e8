#include "flow/flow_core.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "flow/call_tracker.h"
#include "platform/net.h"

namespace velnora {

std::string FlowFilter(int32_t sipPort, int32_t rtpFirst, int32_t rtpLast) {
    std::string filter = "port " + std::to_string(sipPort);
    if (rtpFirst > 0 && rtpLast >= rtpFirst)
        filter += " or udp portrange " + std::to_string(rtpFirst) + "-" + std::to_string(rtpLast);
    return filter;
}

namespace {

// The port of an "ip:port" text; -1 when it has none.
int32_t PortOf(std::string_view address) {
    const size_t colon = address.rfind(':');
    if (colon == std::string_view::npos) return -1;
    int32_t port = 0;
    for (const char c : address.substr(colon + 1)) {
        if (c < '0' || c > '9') return -1;
        port = port * 10 + (c - '0');
        if (port > 65535) return -1;
    }
    return port;
}

}  // namespace

bool TrafficSelection::Selects(const PacketLogEntry& entry) const {
    const bool udp = entry.protocol == "UDP";
    if (!udp && entry.protocol != "TCP") return false;
    if (udp && rtpFirst <= 0 && rtpLast >= 65535) return true;  // every UDP port: no port to read
    const int32_t source = PortOf(entry.source), destination = PortOf(entry.destination);
    if (source == sipPort || destination == sipPort) return true;
    const auto media = [&](int32_t port) { return port >= rtpFirst && port <= rtpLast; };
    return udp && (media(source) || media(destination));
}

// A Linux capture device is named after its interface; matching the name
// exactly keeps "lo" from claiming "wlo1".
std::string LocalAddressForDevice(const std::string& deviceName) {
    for (const platform::Adapter& adapter : platform::ListAdapters())
        if (adapter.name == deviceName) return adapter.ipv4 == "0.0.0.0" ? "" : adapter.ipv4;
    return {};
}

FlowCore::~FlowCore() { Stop(); }

bool FlowCore::Start(const std::string& device, int32_t sipPort, int32_t rtpFirst, int32_t rtpLast) {
    if (running) return false;
    std::string error;  // the Flow tab only shows that the start failed
    if (!sniffer.Open(FlowFilter(sipPort, rtpFirst, rtpLast), device, "", error)) return false;
    waitForConsumer_ = false;
    selection_.reset();  // the filter has selected already
    StartSession();
    return true;
}

bool FlowCore::StartFile(const std::string& path, std::string& error, FrameCopy frameCopy,
                         TrafficSelection selection) {
    if (running) {
        error = "capture already running";
        return false;
    }
    if (!sniffer.OpenFile(path, "", error, frameCopy)) return false;
    waitForConsumer_ = true;
    selection_ = selection;
    StartSession();
    return true;
}

// Entries reach the log in batches: one lock and one wake-up per batch keeps
// the capture thread's cost per packet low. A batch is passed on when full
// and whenever the capture has handed over all that was ready, so a live
// capture's entries wait for no more than what arrives in one burst.
constexpr size_t kAppendBatch = 4096;

// The log starts empty, numbered from 0, before the capture thread runs: the
// first packets of a capture (its INVITE, often) arrive within milliseconds,
// and a log cleared after the start could lose them.
void FlowCore::StartSession() {
    ClearPacketLog();
    stopping_ = false;
    pending_.clear();
    sniffer.StartCapture(
        [](SniffResult) {},
        [this](PacketLogEntry&& entry) {  // the pool's entry, which the session decoded into
            if (selection_ && !selection_->Selects(entry)) return;  // the entry serves the next frame
            pending_.push_back(pool_.TakeFilled());
            if (pending_.size() >= kAppendBatch) AppendEntries(pending_);
        },
        [this] { AppendEntries(pending_); }, [this]() -> PacketLogEntry& { return pool_.Next(); });
    running = true;
}

bool FlowCore::Stop() {
    if (!running) return false;
    {
        std::lock_guard guard(logLock);
        stopping_ = true;
    }
    logChanged_.notify_all();  // a capture thread waiting for the consumer lets go
    sniffer.Stop();
    running = false;
    return true;
}

void FlowCore::AppendEntry(PacketLogEntry entry) {
    std::vector<SharedLogEntry> one;
    one.push_back(std::make_shared<const PacketLogEntry>(std::move(entry)));
    AppendEntries(one);
}

// Takes the lock and wakes the readers even with nothing to append: a reader
// also waits for the end of the source, which the capture thread reports
// through here after the loop has ended.
void FlowCore::AppendEntries(std::vector<SharedLogEntry>& entries) {
    std::vector<SharedLogEntry> trimmed;  // recycled after the lock, so readers do not wait on it
    {
        std::unique_lock guard(logLock);
        for (SharedLogEntry& entry : entries) {
            if (stopping_) break;
            AppendLocked(guard, std::move(entry), trimmed);
        }
    }
    entries.clear();
    logChanged_.notify_all();
    pool_.Recycle(trimmed);
}

// Back-pressure from a file: a file reads far faster than the tracker works,
// so before an append that would trim entries the consumer has not done with
// (its cursor has not passed them), the capture thread waits for it. Live
// there is no waiting: the line does not stop for a slow consumer, and the
// trim goes on as the log's bound says.
bool FlowCore::WaitForRoom(std::unique_lock<std::mutex>& guard) {
    const auto room = [&] {
        return stopping_ || packetLog.size() < kLogLimit || released_ >= FirstSequence() + kLogTrim;
    };
    if (!room()) {
        logChanged_.notify_all();  // what this batch appended so far is there to take
        logChanged_.wait(guard, room);
    }
    return !stopping_;
}

void FlowCore::AppendLocked(std::unique_lock<std::mutex>& guard, SharedLogEntry entry,
                            std::vector<SharedLogEntry>& trimmed) {
    if (waitForConsumer_ && !WaitForRoom(guard)) return;
    packetLog.push_back(std::move(entry));
    ++appended_;
    if (packetLog.size() > kLogLimit) {
        const auto end = packetLog.begin() + kLogTrim;
        trimmed.insert(trimmed.end(), std::make_move_iterator(packetLog.begin()), std::make_move_iterator(end));
        packetLog.erase(packetLog.begin(), end);
    }
}

void FlowCore::ClearPacketLog() {
    {
        std::lock_guard guard(logLock);
        packetLog.clear();
        appended_ = 0;
        released_ = 0;
    }
    logChanged_.notify_all();
}

std::vector<PacketLogEntry> FlowCore::SnapshotPacketLog() const {
    std::lock_guard guard(logLock);
    std::vector<PacketLogEntry> copy;
    copy.reserve(packetLog.size());
    for (const SharedLogEntry& entry : packetLog) copy.push_back(*entry);
    return copy;
}

PacketLogBatch FlowCore::TakeNewEntries(uint64_t cursor, size_t maxEntries) {
    PacketLogBatch batch;
    {
        std::lock_guard guard(logLock);
        released_ = std::max(released_, cursor);
        const uint64_t first = FirstSequence();
        if (cursor < first) batch.missed = first - cursor;
        batch.firstSequence = std::max(cursor, first);
        if (batch.firstSequence < appended_) {
            const size_t count = static_cast<size_t>(std::min<uint64_t>(maxEntries, appended_ - batch.firstSequence));
            const auto begin = packetLog.begin() + static_cast<ptrdiff_t>(batch.firstSequence - first);
            batch.entries.assign(begin, begin + static_cast<ptrdiff_t>(count));
        }
    }
    logChanged_.notify_all();
    return batch;
}

void FlowCore::WaitForEntries(uint64_t cursor, std::chrono::milliseconds timeout) const {
    std::unique_lock guard(logLock);
    logChanged_.wait_for(guard, timeout, [&] { return appended_ > cursor || stopping_ || sniffer.LoopEnded(); });
}

size_t FeedTracker(FlowCore& core, CallTracker& tracker, FeedCursor& cursor, size_t maxEntries) {
    const PacketLogBatch batch = core.TakeNewEntries(cursor.next, maxEntries);
    cursor.missed += batch.missed;
    tracker.ProcessEntries(batch.entries);
    cursor.next = batch.firstSequence + batch.entries.size();
    return batch.entries.size();
}

}  // namespace velnora
