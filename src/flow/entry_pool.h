#pragma once
// The log entries a capture thread decodes frames into. A packet log keeps
// tens of thousands of entries and lets go of its oldest ones as new ones
// come; the pool takes those back and hands them out again, so a long capture
// allocates nothing per frame once the log is full.

#include <cstddef>
#include <memory>
#include <vector>

#include "capture/packet_log_entry.h"

namespace velnora {

// Entries are shared, never changed once logged: a consumer takes them
// without copying their bytes.
using SharedLogEntry = std::shared_ptr<const PacketLogEntry>;

// Used by one capture thread; not safe to share between threads.
class EntryPool {
public:
    // A recycled entry keeps the capacity of every buffer it holds. Entries
    // that held more than this (a 64 KB offloaded segment, a jumbo frame) are
    // let go rather than kept, or every entry of the pool would in time grow
    // to the largest frame ever seen. A full-size Ethernet frame with its
    // copy fits.
    static constexpr size_t kLargestRecycledEntry = 4096;

    // The entry to decode the next frame into: the one handed out last when
    // the decoder made nothing of that frame, else a spare, else a new one.
    // The decoder (DecodeFrame) writes every field of the entry it fills, so
    // a spare reads exactly like a new entry once filled (the decode fuzz
    // target checks this), and it hands the entry on only when the frame made
    // one; otherwise the same entry serves the next frame.
    [[nodiscard]] PacketLogEntry& Next();
    // The entry Next handed out, which the decoder has now filled: it leaves
    // the pool for the log.
    [[nodiscard]] SharedLogEntry TakeFilled();
    // Entries the log let go of, to refill: kept when nobody else holds them
    // any more and they are not too large; emptied either way.
    void Recycle(std::vector<SharedLogEntry>& released);

    [[nodiscard]] size_t SpareCount() const { return spare_.size(); }
    // The bytes the spare entries hold in their buffers.
    [[nodiscard]] size_t SpareBytes() const;

private:
    std::vector<std::shared_ptr<PacketLogEntry>> spare_;
    std::shared_ptr<PacketLogEntry> filling_;  // handed out by Next, not yet taken
};

// The bytes an entry's buffers hold (their capacities), the record not counted.
[[nodiscard]] size_t HeldBytes(const PacketLogEntry& entry);

}  // namespace velnora
