#include "flow/entry_pool.h"

#include <gtest/gtest.h>

#include <vector>

namespace velnora {
namespace {

// What the decoder does to the entry it is given: fills it with a frame of
// this many payload bytes (its frame copy dropped, as analyze reads files).
void Fill(PacketLogEntry& entry, size_t payloadBytes) {
    entry.time = "12:00:00.000";
    entry.source = "192.168.100.200:40000";
    entry.destination = "10.0.0.2:5060";
    entry.protocol = "UDP";
    entry.info = "Src=40000 Dst=5060";
    entry.payload.assign(payloadBytes, 0x80);
    entry.rawFrame.clear();
}

TEST(EntryPool, HandsOutTheSameEntryUntilTheDecoderFilledIt) {
    EntryPool pool;
    PacketLogEntry& first = pool.Next();
    EXPECT_EQ(&pool.Next(), &first);  // the frame made no entry: the entry serves the next one
    Fill(first, 172);
    const SharedLogEntry taken = pool.TakeFilled();
    EXPECT_EQ(taken.get(), &first);
    EXPECT_NE(&pool.Next(), &first);
}

TEST(EntryPool, KeepsOnlySmallEntriesNobodyElseHolds) {
    EntryPool pool;
    std::vector<SharedLogEntry> released;
    for (const size_t bytes : {172u, 1400u, 9000u, 65000u}) {
        Fill(pool.Next(), bytes);
        released.push_back(pool.TakeFilled());
    }
    const SharedLogEntry stillRead = released[0];  // a consumer still holds the first
    pool.Recycle(released);
    EXPECT_TRUE(released.empty());
    EXPECT_EQ(pool.SpareCount(), 1u);  // the 1,400-byte one; the 9,000 and 65,000 were let go
    EXPECT_LE(pool.SpareBytes(), EntryPool::kLargestRecycledEntry);
}

// Large frames now and then, through a pool the size of the packet log: the
// spares never hold more than a small entry's worth each, however many large
// frames went through. Before every buffer was capped, each large payload
// stayed with its entry for good.
TEST(EntryPool, SparesStayBoundedWhenLargeFramesPassThrough) {
    constexpr size_t kLog = 50'000, kTrim = 1'000;
    EntryPool pool;
    std::vector<SharedLogEntry> log;
    for (size_t frame = 0; frame < 4 * kLog; ++frame) {
        Fill(pool.Next(), frame % 10 == 0 ? 64'000 : 172);
        log.push_back(pool.TakeFilled());
        if (log.size() > kLog) {
            std::vector<SharedLogEntry> trimmed(log.begin(), log.begin() + kTrim);
            log.erase(log.begin(), log.begin() + kTrim);
            pool.Recycle(trimmed);
        }
    }
    size_t logBytes = 0;
    for (const SharedLogEntry& entry : log) logBytes += HeldBytes(*entry);
    // What the log holds is what its frames need: a tenth of them large.
    EXPECT_LT(logBytes, kLog / 10 * 66'000 + kLog * 1'000);
    pool.Recycle(log);  // the capture ends and the log lets go of everything
    EXPECT_GT(pool.SpareCount(), kLog / 2);
    EXPECT_LE(pool.SpareBytes(), pool.SpareCount() * EntryPool::kLargestRecycledEntry);
}

}  // namespace
}  // namespace velnora
