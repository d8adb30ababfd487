// Page numbering of a document save, and the way back from a new number to the old page.
#include "kernel/geom_index_table.h"

#include "runtime/page_file.h"

KxOpGeomIndexTable::~KxOpGeomIndexTable() {
    for (int32_t i = 0; i < m_sources.GetLength(); ++i) m_sources.GetAt(i)->Release();
}

namespace {

// Keys the number table may hold (a page file's page count comes from its file, and each key
// takes four bytes): beyond, a page file's pages are not numbered by page, its geometry goes by
// object.
constexpr uint64_t kKeyLimit = uint64_t(1) << 27;

}  // namespace

int32_t KxOpGeomIndexTable::FindSource(const KxUPageFile* source) const {
    if (source != m_lastSource) {
        void* found = nullptr;
        m_lastAt = m_objects.FindInt(uintptr_t(source), &found) ? int32_t(uintptr_t(found)) : -1;
        m_lastSource = source;
    }
    return m_lastAt;
}

uint32_t KxOpGeomIndexTable::AddPart(KxUPageFile* source, uint32_t part) {
    int32_t at = FindSource(source);
    if (at < 0) {
        const int32_t pages = source->GetEntryCount();
        const uint64_t base = m_total;
        const uint64_t total = m_total + uint64_t(pages > 0 ? pages : 0);
        // Such a page file has no pages here: its geometry goes by object.
        const uint64_t limit = total < kKeyLimit ? total + 1 : base + 1;
        m_total = limit - 1;
        source->AddReference();
        at = m_sources.GetLength();
        m_sources.PushBack(source);
        m_bases.PushBack(base);
        m_limits.PushBack(limit);
        m_objects.AddInt(uintptr_t(source), reinterpret_cast<void*>(uintptr_t(at)));
        m_lastSource = source;
        m_lastAt = at;
        m_numbers.Resize(int32_t(limit));
    }
    // A page beyond the count would name a page of the next page file.
    const uint64_t key = m_bases[at] + part;
    if (part == 0 || key >= m_limits[at]) return 0;
    int32_t& number = m_numbers[int32_t(key)];
    if (number != 0) return 0;
    number = int32_t(m_next++);
    return uint32_t(number);
}

uint32_t KxOpGeomIndexTable::AddScene(const void* object) {
    void* found = nullptr;
    if (m_scenes.FindInt(uintptr_t(object), &found)) return 0;
    const uint32_t number = m_next++;
    m_scenes.AddInt(uintptr_t(object), reinterpret_cast<void*>(uintptr_t(number)));
    return number;
}

uint32_t KxOpGeomIndexTable::FindPart(KxUPageFile* source, uint32_t part) const {
    const int32_t at = FindSource(source);
    if (at < 0 || part == 0) return 0;
    const uint64_t key = m_bases[at] + part;
    return key < m_limits[at] ? uint32_t(m_numbers[int32_t(key)]) : 0;
}

uint32_t KxOpGeomIndexTable::FindScene(const void* object) const {
    void* found = nullptr;
    return m_scenes.FindInt(uintptr_t(object), &found) ? uint32_t(uintptr_t(found)) : 0;
}

void KxOpGeomIndexTable::BuildInverse() {
    m_inverse.Resize(int32_t(m_next));
    for (int32_t key = 1; key < m_numbers.GetLength(); ++key)
        if (m_numbers[key] != 0) m_inverse[m_numbers[key]] = uint64_t(key);
}

uint64_t KxOpGeomIndexTable::GetKey(uint32_t number) const {
    return number > 0 && int64_t(number) < int64_t(m_inverse.GetLength()) ? m_inverse[int32_t(number)] : 0;
}

bool KxOpGeomIndexTable::Locate(uint64_t key, KxUPageFile** source, uint32_t* part) const {
    *source = nullptr;
    *part = 0;
    if (key == 0) return false;
    // Bases rise with the order they were given: search from the end.
    for (int32_t i = m_bases.GetLength() - 1; i >= 0; --i) {
        if (m_bases[i] >= key) continue;
        *source = m_sources.GetAt(i);
        *part = uint32_t(key - m_bases[i]);
        return true;
    }
    return false;
}
