/*
 * Checks FlatCache, a capacity-bounded key-to-value table, under two hashes: one that spreads keys
 * and one that sends every key to the same place. Each typed test runs once per hash, so lookups,
 * in-place edits, emptying when full and Clear are checked with both spread and fully colliding
 * probes.
 */
#include "flow/flat_cache.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace velnora {
namespace {

struct SpreadHash {
    // Multiplies the key by a fixed odd constant and drops the low seven bits, so consecutive keys
    // land far apart.
    size_t operator()(uint64_t key) const { return static_cast<size_t>(key * 0x9E3779B97F4A7C15ull >> 7); }
};
// Every key in one probe sequence: finding still has to compare keys.
struct CollidingHash {
    size_t operator()(uint64_t) const { return 5; }
};

template <typename Hash>
class FlatCacheTest : public ::testing::Test {};
using Hashes = ::testing::Types<SpreadHash, CollidingHash>;
TYPED_TEST_SUITE(FlatCacheTest, Hashes);

// Many more entries than the first slots, so the table grows several times.
TYPED_TEST(FlatCacheTest, FindsEveryInsertedKeyAcrossGrowth) {
    // Capacity 1000 is above the 300 keys, so the cache never empties here and every key must
    // still be found.
    FlatCache<uint64_t, std::string, TypeParam> cache(1000);
    for (uint64_t key = 0; key < 300; ++key) {
        EXPECT_EQ(cache.Find(key), nullptr);
        EXPECT_EQ(cache.Insert(key, std::to_string(key)), std::to_string(key));
    }
    EXPECT_EQ(cache.Size(), 300u);
    for (uint64_t key = 0; key < 300; ++key) {
        const std::string* value = cache.Find(key);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(*value, std::to_string(key));
    }
    EXPECT_EQ(cache.Find(300), nullptr);
}

TYPED_TEST(FlatCacheTest, FoundValueCanBeChangedInPlace) {
    FlatCache<uint64_t, int, TypeParam> cache(10);
    cache.Insert(7, 1);
    *cache.Find(7) = 2;
    EXPECT_EQ(*cache.Find(7), 2);
}

TYPED_TEST(FlatCacheTest, EmptiesWhenFullThenKeepsTheNewEntry) {
    FlatCache<uint64_t, int, TypeParam> cache(3);
    for (uint64_t key = 1; key <= 3; ++key) cache.Insert(key, static_cast<int>(key));
    // With capacity 3, the fourth distinct key finds the cache full: all three earlier entries go
    // and only key 4 stays, so Size is 1.
    cache.Insert(4, 4);
    EXPECT_EQ(cache.Size(), 1u);
    for (uint64_t key = 1; key <= 3; ++key) EXPECT_EQ(cache.Find(key), nullptr);
    ASSERT_NE(cache.Find(4), nullptr);
    EXPECT_EQ(*cache.Find(4), 4);
}

TYPED_TEST(FlatCacheTest, ClearForgetsEverythingAndFillsAgain) {
    FlatCache<uint64_t, int, TypeParam> cache(100);
    for (uint64_t key = 0; key < 50; ++key) cache.Insert(key, 1);
    cache.Clear();
    EXPECT_EQ(cache.Size(), 0u);
    EXPECT_EQ(cache.Find(0), nullptr);
    cache.Insert(0, 9);
    EXPECT_EQ(*cache.Find(0), 9);
}

}  // namespace
}  // namespace velnora
