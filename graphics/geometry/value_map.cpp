// Linear probing over a power-of-two table kept at most half full.
#include "graphics/geometry/value_map.h"

#include <cstring>
#include <new>

#include "runtime/memory.h"

namespace {

// Copies the bits through memcpy, since reading the word through a float pointer would break the
// aliasing rules.
float AsFloat(uint32_t word) {
    float value;
    std::memcpy(&value, &word, sizeof value);
    return value;
}

uint32_t Mix(uint32_t h) {
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

}  // namespace

// Drops any old contents, then picks a power of two of at least 16 that holds expected entries
// half full: 8 gives 16 slots, 9 gives 32. Clearing the memory marks every slot unused.
void KxOglValueMap::Reset(int32_t expected, bool floatKeys) {
    Free();
    m_floatKeys = floatKeys;
    uint32_t capacity = 16;
    while (capacity < 0x40000000u && capacity < uint32_t(expected) * 2u) capacity *= 2;
    const size_t bytes = size_t(capacity) * sizeof(Entry);
    m_entries = static_cast<Entry*>(KxUMemory::Alloc(bytes, 4, 0));
    if (!m_entries) throw std::bad_alloc();
    std::memset(static_cast<void*>(m_entries), 0, bytes);
    m_mask = capacity - 1;
    m_count = 0;
}

void KxOglValueMap::Free() {
    if (m_entries) KxUMemory::Free(m_entries, size_t(m_mask + 1) * sizeof(Entry), 4);
    m_entries = nullptr;
    m_mask = 0;
    m_count = 0;
}

// Float keys compare by value, so -0.0 equals 0.0, while a NaN equals nothing, not even itself,
// and each lookup with one adds another entry.
bool KxOglValueMap::Equal(const Entry& entry, const uint32_t key[4]) const {
    if (!m_floatKeys) {
        return entry.key[0] == key[0] && entry.key[1] == key[1] && entry.key[2] == key[2] &&
               entry.key[3] == key[3];
    }
    for (int32_t i = 0; i < 4; ++i) {
        if (!(AsFloat(entry.key[i]) == AsFloat(key[i]))) return false;
    }
    return true;
}

uint32_t KxOglValueMap::Hash(const uint32_t key[4]) const {
    uint32_t h = 0x9E3779B9u;
    for (int32_t i = 0; i < 4; ++i) {
        uint32_t word = key[i];
        // Equal floats must meet in one bucket: -0.0 hashes as 0.0.
        if (m_floatKeys && word == 0x80000000u) word = 0;
        h = Mix(h ^ word) + uint32_t(i) * 0x27D4EB2Fu;
    }
    return h;
}

// Finds the key or adds it with a value of 0. The pointer is good only until a later call grows
// the table or it is reset or freed.
int32_t* KxOglValueMap::Slot(const uint32_t key[4], bool* added) {
    if (!m_entries) Reset(8, m_floatKeys);
    uint32_t at = Hash(key) & m_mask;
    // Ends because at least half the slots are unused.
    while (m_entries[at].used) {
        if (Equal(m_entries[at], key)) {
            *added = false;
            return &m_entries[at].value;
        }
        at = (at + 1) & m_mask;
    }
    // Reached for absent keys only. With 16 slots the ninth key triggers growth, and the search
    // restarts because the mask has changed.
    if (uint32_t(m_count + 1) * 2u > m_mask + 1) {
        Grow();
        return Slot(key, added);
    }
    Entry& entry = m_entries[at];
    std::memcpy(entry.key, key, sizeof entry.key);
    entry.used = 1;
    ++m_count;
    *added = true;
    return &entry.value;
}

void KxOglValueMap::Grow() {
    Entry* old = m_entries;
    const uint32_t oldCapacity = m_mask + 1;
    const uint32_t capacity = oldCapacity * 2;
    const size_t bytes = size_t(capacity) * sizeof(Entry);
    m_entries = static_cast<Entry*>(KxUMemory::Alloc(bytes, 4, 0));
    if (!m_entries) {
        // The mask is still the old one here, so the map stays usable after the throw.
        m_entries = old;
        throw std::bad_alloc();
    }
    std::memset(static_cast<void*>(m_entries), 0, bytes);
    m_mask = capacity - 1;
    for (uint32_t i = 0; i < oldCapacity; ++i) {
        if (!old[i].used) continue;
        // The old keys are already distinct, so a free slot is enough and no comparison is needed.
        uint32_t at = Hash(old[i].key) & m_mask;
        while (m_entries[at].used) at = (at + 1) & m_mask;
        m_entries[at] = old[i];
    }
    KxUMemory::Free(old, size_t(oldCapacity) * sizeof(Entry), 4);
}
