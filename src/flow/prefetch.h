#pragma once
// Asking for memory a few packets before it is needed: the packet log's
// entries are written on one thread and read on another, long after, and
// their lines have left the caches by then. Two users, each with the gain
// scripts/flow-bench-analyze.sh measured beside it: the entry pool refilling
// its spares (entry_pool.cpp) and the tracker reading the log's entries
// (CallTracker::ProcessEntries); together about 7 % of the run.

#include <cstddef>

namespace velnora {

// Every 64-byte line of [address, address + bytes), to be read. An inline
// instruction rather than the compiler's builtin: a helper made only of
// builtin prefetches has no visible effect, and its calls may be dropped.
inline void PrefetchForRead(const void* address, size_t bytes) {
    const auto* at = static_cast<const char*>(address);
    for (size_t offset = 0; offset < bytes; offset += 64) {
#if defined(__x86_64__) || defined(__i386__)
        asm volatile("prefetcht0 %0" : : "m"(at[offset]));
#else
        __builtin_prefetch(at + offset);
#endif
    }
}

// The same, to be written: PREFETCHW takes the lines to own (a processor
// without it takes it as a no-op), where a read prefetch would leave the
// first store still waiting for them.
inline void PrefetchForWrite(const void* address, size_t bytes) {
    const auto* at = static_cast<const char*>(address);
    for (size_t offset = 0; offset < bytes; offset += 64) {
#if defined(__x86_64__) || defined(__i386__)
        asm volatile("prefetchw %0" : : "m"(at[offset]));
#else
        __builtin_prefetch(at + offset, 1);
#endif
    }
}

}  // namespace velnora
