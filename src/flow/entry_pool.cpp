#include "flow/entry_pool.h"

#include <atomic>

#include "flow/prefetch.h"

namespace velnora {
namespace {

// A spare entry was last touched a whole log ago and has left the caches.
// The ones a few frames ahead are asked for now, the records first, then the
// buffers they point to (the payload, and address texts too long for the
// record), so that writing them does not wait for each line. Gain, measured
// with scripts/flow-bench-analyze.sh (analyze of 1,000,000 RTP packets in 200
// calls, 31 paired runs twice): without it the run takes 3.5-3.9 % longer.
void PrefetchSpares(const std::vector<std::shared_ptr<PacketLogEntry>>& spare) {
    constexpr size_t kRecordsAhead = 8, kBuffersAhead = 4;
    if (spare.size() > kRecordsAhead)
        PrefetchForWrite(spare[spare.size() - 1 - kRecordsAhead].get(), sizeof(PacketLogEntry));
    if (spare.size() > kBuffersAhead) {
        const PacketLogEntry& soon = *spare[spare.size() - 1 - kBuffersAhead];
        PrefetchForWrite(soon.payload.data(), soon.payload.size());
        PrefetchForWrite(soon.source.data(), 1);
        PrefetchForWrite(soon.destination.data(), 1);
    }
}

}  // namespace

size_t HeldBytes(const PacketLogEntry& entry) {
    return entry.time.capacity() + entry.source.capacity() + entry.destination.capacity() +
           entry.protocol.capacity() + entry.info.capacity() + entry.payload.capacity() + entry.rawFrame.capacity();
}

PacketLogEntry& EntryPool::Next() {
    if (!filling_) {
        if (spare_.empty()) {
            filling_ = std::make_shared<PacketLogEntry>();
        } else {
            PrefetchSpares(spare_);
            filling_ = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    return *filling_;
}

SharedLogEntry EntryPool::TakeFilled() { return std::move(filling_); }

void EntryPool::Recycle(std::vector<SharedLogEntry>& released) {
    for (SharedLogEntry& entry : released) {
        // Out of the log nobody can take a new reference, so a count of one
        // means this thread is the only holder.
        if (entry.use_count() != 1 || HeldBytes(*entry) > kLargestRecycledEntry) continue;
        // Pairs with the release of the last other holder's reference: its
        // reads of the entry happen before the entry is written again.
        std::atomic_thread_fence(std::memory_order_acquire);
        spare_.push_back(std::const_pointer_cast<PacketLogEntry>(std::move(entry)));
    }
    released.clear();
}

size_t EntryPool::SpareBytes() const {
    size_t bytes = 0;
    for (const auto& entry : spare_) bytes += HeldBytes(*entry);
    return bytes;
}

}  // namespace velnora
