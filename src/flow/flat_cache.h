#pragma once
// A bounded hash table for caches that are looked up far more often than
// filled: one array with linear probing, so a lookup reads one slot where
// std::unordered_map follows a bucket and two node pointers. Entries are
// never erased one by one; the cache empties when it is full.

#include <cstddef>
#include <utility>
#include <vector>

namespace velnora {

template <typename Key, typename Value, typename Hash>
class FlatCache {
public:
    explicit FlatCache(size_t maxEntries) : maxEntries_(maxEntries) {}

    // The value cached for key, or nullptr. Valid until the next Insert or Clear.
    [[nodiscard]] Value* Find(const Key& key) {
        if (slots_.empty()) return nullptr;
        for (size_t at = Hash{}(key) & Mask();; at = (at + 1) & Mask()) {
            Slot& slot = slots_[at];
            if (!slot.used) return nullptr;
            if (slot.key == key) return &slot.value;
        }
    }

    // Caches value for a key that Find did not find; empties the cache first
    // when it holds maxEntries. The reference is valid until the next Insert
    // or Clear.
    Value& Insert(const Key& key, Value value) {
        if (size_ >= maxEntries_) Clear();
        if (2 * (size_ + 1) > slots_.size()) Grow();
        ++size_;
        return Place(key, std::move(value));
    }

    // Empties the cache; its memory goes at the next Insert.
    void Clear() {
        slots_.clear();
        size_ = 0;
    }

    [[nodiscard]] size_t Size() const { return size_; }

private:
    struct Slot {
        Key key{};
        Value value{};
        bool used = false;
    };
    static constexpr size_t kFirstSlots = 16;

    [[nodiscard]] size_t Mask() const { return slots_.size() - 1; }

    Value& Place(const Key& key, Value value) {
        size_t at = Hash{}(key) & Mask();
        while (slots_[at].used) at = (at + 1) & Mask();
        slots_[at] = Slot{key, std::move(value), true};
        return slots_[at].value;
    }

    // Doubles the slots (a power of two, at most half used) and places every
    // entry again.
    void Grow() {
        std::vector<Slot> old(slots_.empty() ? kFirstSlots : 2 * slots_.size());
        old.swap(slots_);
        for (Slot& slot : old)
            if (slot.used) Place(slot.key, std::move(slot.value));
    }

    std::vector<Slot> slots_;
    size_t size_ = 0;
    size_t maxEntries_;
};

}  // namespace velnora
