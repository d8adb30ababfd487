#pragma once
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <new>

#include "runtime/memory.h"

// Fibonacci hashing of a pointer into 2^bits slots: the top bits of the product, as allocations
// come at regular strides.
inline uint32_t KxOaPointerHome(const void* key, int32_t bits) {
    uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(key));
    h = (h ^ (h >> 32)) * 0x9E3779B97F4A7C15ull;
    return uint32_t(h >> (64 - bits));
}

// Small values (a number or a pointer) under non-null pointer keys in one open-addressed array of
// 16-byte slots (linear probing, at most half full), for look-ups made once or twice per item over
// many items, where a dictionary's node per entry would dominate. Nothing is removed alone.
template <typename Value>
class KxOaPointerMap {
public:
    KxOaPointerMap() = default;
    ~KxOaPointerMap() { KxUMemory::Free(m_slots, size_t(m_capacity) * sizeof(Slot), alignof(Slot)); }
    KxOaPointerMap(const KxOaPointerMap&) = delete;
    KxOaPointerMap& operator=(const KxOaPointerMap&) = delete;

    // The value under key; null when absent.
    Value* Find(const void* key) const {
        if (!m_count) return nullptr;
        for (uint32_t i = Home(key, m_capacity);; i = (i + 1) & (m_capacity - 1)) {
            if (m_slots[i].key == key) return &m_slots[i].value;
            if (!m_slots[i].key) return nullptr;
        }
    }
    // The value under key, value-initialised when inserted; valid until the next insertion.
    Value* Insert(const void* key, bool* inserted) {
        if (2 * (m_count + 1) > m_capacity) Grow(m_capacity ? m_capacity * 2 : 64);
        uint32_t i = Home(key, m_capacity);
        for (; m_slots[i].key; i = (i + 1) & (m_capacity - 1)) {
            if (m_slots[i].key == key) {
                *inserted = false;
                return &m_slots[i].value;
            }
        }
        m_slots[i] = Slot{key, Value()};
        ++m_count;
        *inserted = true;
        return &m_slots[i].value;
    }
    // Room for count keys: up to that many, insertions leave the values where they are.
    void Reserve(int32_t count) {
        uint32_t capacity = m_capacity ? m_capacity : 64;
        while (capacity < 2 * uint32_t(std::max(count, 0))) capacity *= 2;
        if (capacity > m_capacity) Grow(capacity);
    }
    int32_t GetCount() const { return int32_t(m_count); }

private:
    struct Slot {
        const void* key;
        Value value;
    };

    static uint32_t Home(const void* key, uint32_t capacity) {
        return KxOaPointerHome(key, std::countr_zero(capacity));
    }
    void Grow(uint32_t capacity) {
        auto* slots = static_cast<Slot*>(KxUMemory::Alloc(size_t(capacity) * sizeof(Slot), alignof(Slot), 0));
        if (!slots) throw std::bad_alloc();
        for (uint32_t i = 0; i < capacity; ++i) slots[i] = Slot{nullptr, Value()};
        for (uint32_t i = 0; i < m_capacity; ++i) {
            if (!m_slots[i].key) continue;
            uint32_t at = Home(m_slots[i].key, capacity);
            while (slots[at].key) at = (at + 1) & (capacity - 1);
            slots[at] = m_slots[i];
        }
        KxUMemory::Free(m_slots, size_t(m_capacity) * sizeof(Slot), alignof(Slot));
        m_slots = slots;
        m_capacity = capacity;
    }

    Slot* m_slots = nullptr;
    uint32_t m_capacity = 0;
    uint32_t m_count = 0;
};

// Values remembered under non-null pointer keys in a table of at most 2^maxBits slots, one key per
// slot, a newer key taking the slot of an older one: for results that cost something to compute
// and are asked for again soon after, where a map of every key would grow with the items and touch
// new memory for each. The table starts small and doubles while it is more than half used.
template <typename Value, int32_t maxBits>
class KxOaPointerCache {
public:
    KxOaPointerCache() = default;
    ~KxOaPointerCache() { KxUMemory::Free(m_slots, SlotBytes(m_bits), alignof(Slot)); }
    KxOaPointerCache(const KxOaPointerCache&) = delete;
    KxOaPointerCache& operator=(const KxOaPointerCache&) = delete;

    // The value under key; null when it was never stored or has been replaced.
    const Value* Find(const void* key) const {
        if (!m_slots) return nullptr;
        const Slot& slot = m_slots[KxOaPointerHome(key, m_bits)];
        return slot.key == key ? &slot.value : nullptr;
    }
    void Store(const void* key, const Value& value) {
        if (!m_slots || (m_bits < maxBits && 2 * (m_used + 1) > (uint32_t(1) << m_bits))) Grow();
        Slot& slot = m_slots[KxOaPointerHome(key, m_bits)];
        if (!slot.key) ++m_used;
        slot = Slot{key, value};
    }

private:
    struct Slot {
        const void* key;
        Value value;
    };
    static constexpr int32_t kFirstBits = 6;

    static size_t SlotBytes(int32_t bits) { return bits ? (size_t(1) << bits) * sizeof(Slot) : 0; }
    void Grow() {
        const int32_t bits = m_slots ? m_bits + 1 : std::min(kFirstBits, maxBits);
        auto* slots = static_cast<Slot*>(KxUMemory::Alloc(SlotBytes(bits), alignof(Slot), 0));
        if (!slots) throw std::bad_alloc();
        for (uint32_t i = 0; i < (uint32_t(1) << bits); ++i) slots[i] = Slot{nullptr, Value()};
        m_used = 0;
        for (uint32_t i = 0; m_slots && i < (uint32_t(1) << m_bits); ++i) {
            if (!m_slots[i].key) continue;
            Slot& slot = slots[KxOaPointerHome(m_slots[i].key, bits)];
            if (!slot.key) ++m_used;
            slot = m_slots[i];
        }
        KxUMemory::Free(m_slots, SlotBytes(m_bits), alignof(Slot));
        m_slots = slots;
        m_bits = bits;
    }

    Slot* m_slots = nullptr;
    int32_t m_bits = 0;
    uint32_t m_used = 0;
};
