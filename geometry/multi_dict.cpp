// The multi-key dictionary of shared render records: chained buckets, keys copied into their
// entries, records owned through a singly linked chain.
#include "geometry/multi_dict.h"

#include <cstring>

namespace {

// A power of two, and Grow keeps it one, since the bucket count less one serves as the mask: 8
// buckets give the mask 7.
constexpr int32_t kMultiDictFirstBuckets = 8;

// Aligned pointers have their low bits clear and differ mostly in the middle bits, so each word is
// mixed in whole before the bucket mask takes the low bits.
uint64_t MultiDictHash(const void* const* key, int32_t length) {
    uint64_t h = 0x9E3779B97F4A7C15ull * uint64_t(length + 1);
    // Multiplying after each word makes the order of the words count. The shift then brings high
    // bits down to where the mask looks, as a product carries only upwards.
    for (int32_t i = 0; i < length; ++i) {
        h ^= reinterpret_cast<uintptr_t>(key[i]);
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    return h;
}

}  // namespace

// Entries stay at their address until the dictionary is destroyed, because Grow only relinks them,
// so a returned Values pointer outlives later insertions. The stored hash spares Grow from hashing
// the keys again.
struct KxOgMultiDict::Entry {
    Entry* next;
    uint64_t hash;
    int32_t length;
    const void** key;
    Values values;

    // The comparison of the pointers is skipped for an empty key, which callers may pass as null.
    bool Matches(uint64_t wanted, const void* const* other, int32_t otherLength) const {
        return hash == wanted && length == otherLength &&
               (length == 0 || std::memcmp(key, other, size_t(length) * sizeof(void*)) == 0);
    }
};

KxOgMultiDictAttrib::~KxOgMultiDictAttrib() = default;

KxOgMultiDict* KxOgMultiDict::Create() {
    auto* dict = new KxOgMultiDict;
    dict->m_buckets = new Entry*[kMultiDictFirstBuckets]();
    dict->m_bucketCount = kMultiDictFirstBuckets;
    return dict;
}

KxOgMultiDict::~KxOgMultiDict() {
    for (int32_t b = 0; b < m_bucketCount; ++b) {
        for (Entry* entry = m_buckets[b]; entry;) {
            Entry* next = entry->next;
            delete[] entry->key;
            delete entry;
            entry = next;
        }
    }
    delete[] m_buckets;
    // Records are deleted through the chain and not through the value vectors, so one that sits in
    // several vectors is still deleted once.
    while (m_chain) {
        KxOgMultiDictAttrib* next = m_chain->next;
        delete m_chain;
        m_chain = next;
    }
}

void KxOgMultiDict::Destroy() {
    delete this;
}

KxOgMultiDict::Values* KxOgMultiDict::Find(const void* const* key, int32_t length) const {
    const uint64_t hash = MultiDictHash(key, length);
    for (Entry* entry = m_buckets[hash & uint64_t(m_bucketCount - 1)]; entry; entry = entry->next)
        if (entry->Matches(hash, key, length)) return &entry->values;
    return nullptr;
}

KxOgMultiDict::Values* KxOgMultiDict::FindOrInsert(const void* const* key, int32_t length) {
    if (Values* found = Find(key, length)) return found;
    // Growing comes before the bucket is chosen, because it replaces the array and changes the
    // mask. The ninth key turns 8 buckets into 16.
    if (m_count >= m_bucketCount) Grow();
    auto* entry =
        new Entry{nullptr, MultiDictHash(key, length), length, new const void* [size_t(length)], {}};
    if (length > 0) std::memcpy(entry->key, key, size_t(length) * sizeof(void*));
    Entry** bucket = &m_buckets[entry->hash & uint64_t(m_bucketCount - 1)];
    entry->next = *bucket;
    *bucket = entry;
    ++m_count;
    return &entry->values;
}

// The newest record becomes the head. A record has a single link, so it may be passed here only
// once and belong to one dictionary.
void KxOgMultiDict::Own(KxOgMultiDictAttrib* record) {
    record->next = m_chain;
    m_chain = record;
}

void KxOgMultiDict::Grow() {
    const int32_t count = m_bucketCount * 2;
    auto** buckets = new Entry*[size_t(count)]();
    for (int32_t b = 0; b < m_bucketCount; ++b) {
        for (Entry* entry = m_buckets[b]; entry;) {
            // Read before the relinking below overwrites it.
            Entry* next = entry->next;
            Entry** bucket = &buckets[entry->hash & uint64_t(count - 1)];
            entry->next = *bucket;
            *bucket = entry;
            entry = next;
        }
    }
    delete[] m_buckets;
    m_buckets = buckets;
    m_bucketCount = count;
}
