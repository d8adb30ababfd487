/*
 * Keeps GUIDs in one growable array and finds them by 1-based index or by value. Add and Read
 * append in arrival order, while IndexOf, Contains, TranslateIndex and Merge rely on sorted order,
 * so Sort must run after unordered additions and before those. Sorting or merging can move GUIDs,
 * so an index obtained earlier may then name another one.
 */
#include "scene/guid_store.h"

#include <algorithm>
#include <cstring>

#include "runtime/memory.h"
#include "storage/object_stream.h"

namespace {

constexpr uint32_t kGuidAlignment = 4;
// A stored count claims at most this much memory before the GUIDs themselves arrive.
constexpr uint32_t kReadReserveLimit = 65536;

bool GuidLess(const KxUGuid& a, const KxUGuid& b) {
    return a.Less(b);
}

}  // namespace

KxOaGuidStore::KxOaGuidStore(const KxOaGuidStore& other) {
    // With an empty source this does nothing and the array stays null, which is why the copy below
    // is guarded by the count.
    Reallocate(other.m_count);
    if (other.m_count) std::memcpy(m_guids, other.m_guids, sizeof(KxUGuid) * other.m_count);
    m_count = other.m_count;
}

KxOaGuidStore::~KxOaGuidStore() {
    KxUMemory::Free(m_guids, sizeof(KxUGuid) * m_capacity, kGuidAlignment);
}

void KxOaGuidStore::Release() {
    // A count of 0 is freed just like a count of 1, so a store that never had a holder can be
    // released too.
    if (m_references > 1) {
        --m_references;
        return;
    }
    delete this;
}

void KxOaGuidStore::Reallocate(uint32_t capacity) {
    if (capacity == m_capacity) return;
    m_guids = static_cast<KxUGuid*>(KxUMemory::Realloc(m_guids, sizeof(KxUGuid) * m_capacity,
                                                       sizeof(KxUGuid) * capacity, kGuidAlignment));
    m_capacity = capacity;
}

void KxOaGuidStore::ClearAndReserve(uint32_t count) {
    m_count = 0;
    if (count != 0 && m_capacity < count) Reallocate(count);
}

void KxOaGuidStore::Add(const KxUGuid& guid) {
    const KxUGuid copy = guid;  // guid may lie in the array that grows
    // Capacity grows by half, and by at least one while that half rounds down to nothing: 0, 1, 2,
    // 3, 4, 6, 9.
    if (m_count == m_capacity) Reallocate(std::max(m_count + 1, m_capacity + m_capacity / 2));
    m_guids[m_count++] = copy;
}

void KxOaGuidStore::Sort() {
    if (m_count > 1) std::sort(m_guids, m_guids + m_count, GuidLess);
}

const KxUGuid* KxOaGuidStore::GetByIndex(uint32_t index) const {
    if (index == 0 || index > m_count) return nullptr;
    return &m_guids[index - 1];
}

const KxUGuid* KxOaGuidStore::LowerBound(const KxUGuid& guid) const {
    if (m_count == 0) return nullptr;
    return std::lower_bound(m_guids, m_guids + m_count, guid, GuidLess);
}

uint32_t KxOaGuidStore::IndexOf(const KxUGuid& guid) const {
    // This is the first of equal GUIDs, so with A, A, C the look-up of A gives 1 and that of C
    // gives 3.
    const KxUGuid* found = LowerBound(guid);
    if (!found || found == m_guids + m_count || !found->Equals(guid)) return 0;
    return uint32_t(found - m_guids) + 1;
}

bool KxOaGuidStore::Contains(const KxUGuid& guid) const {
    return m_count != 0 && std::binary_search(m_guids, m_guids + m_count, guid, GuidLess);
}

uint32_t KxOaGuidStore::TranslateIndex(const KxOaGuidStore* other, uint32_t index) const {
    const KxUGuid* guid = other ? other->GetByIndex(index) : nullptr;
    return guid ? IndexOf(*guid) : 0;
}

void KxOaGuidStore::Merge(const KxOaGuidStore* other) {
    if (!other || other == this) return;
    const uint32_t total = m_count + other->m_count;
    KxUGuid* merged = static_cast<KxUGuid*>(KxUMemory::Alloc(sizeof(KxUGuid) * total, kGuidAlignment, 0));
    const KxUGuid* a = m_guids;
    const KxUGuid* aEnd = m_guids + m_count;
    const KxUGuid* b = other->m_guids;
    const KxUGuid* bEnd = other->m_guids + other->m_count;
    uint32_t count = 0;
    while (a != aEnd && b != bEnd) {
        if (a->Less(*b)) {
            merged[count++] = *a++;
        } else if (b->Less(*a)) {
            merged[count++] = *b++;
        } else {
            // An equal pair advances both sides and is kept once. Duplicates within one side
            // survive: A, A, C merged with C gives A, A, C.
            merged[count++] = *a++;
            ++b;
        }
    }
    while (a != aEnd) merged[count++] = *a++;
    while (b != bEnd) merged[count++] = *b++;
    // The old array can go only now, since the loops above still read from it.
    KxUMemory::Free(m_guids, sizeof(KxUGuid) * m_capacity, kGuidAlignment);
    m_guids = merged;
    m_capacity = total;
    m_count = count;
}

void KxOaGuidStore::Write(KxUWriteStream* stream) const {
    stream->WriteUInt32(m_count);
    for (uint32_t i = 0; i < m_count; ++i) m_guids[i].Write(*stream);
}

void KxOaGuidStore::Read(KxUReadStream* stream) {
    const uint32_t count = stream->ReadUInt32();
    ClearAndReserve(std::min(count, kReadReserveLimit));
    for (uint32_t i = 0; i < count && stream->error == 0; ++i) {
        const KxUGuid guid(*stream);
        // A GUID cut short by the error is dropped, and those added before it stay.
        if (stream->error != 0) break;
        Add(guid);
    }
}
