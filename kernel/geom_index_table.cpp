// Page numbering of a document save, and the way back from a new number to the old page.
#include "kernel/geom_index_table.h"

#include "runtime/page_file.h"

KxOpGeomIndexTable::~KxOpGeomIndexTable() {
    for (int32_t i = 0; i < m_sources.GetLength(); ++i) m_sources.GetAt(i)->Release();
}

uint32_t KxOpGeomIndexTable::AddPart(KxUPageFile* source, uint32_t part) {
    void* found = nullptr;
    uint64_t base = 0;
    int32_t at = -1;
    if (m_objects.FindInt(uintptr_t(source), &found)) {
        at = int32_t(uintptr_t(found));
        base = m_bases[at];
    } else {
        const int32_t pages = source->GetEntryCount();
        base = m_total;
        m_total += uint64_t(pages > 0 ? pages : 0);
        source->AddReference();
        at = m_sources.GetLength();
        m_sources.PushBack(source);
        m_bases.PushBack(base);
        m_limits.PushBack(m_total + 1);
        m_objects.AddInt(uintptr_t(source), reinterpret_cast<void*>(uintptr_t(at)));
    }
    // A page beyond the count would name a page of the next page file.
    const uint64_t key = base + part;
    if (part == 0 || key >= m_limits[at]) return 0;
    if (m_numbers.FindInt(uintptr_t(key), &found)) return 0;
    const uint32_t number = m_next++;
    m_numbers.AddInt(uintptr_t(key), reinterpret_cast<void*>(uintptr_t(number)));
    return number;
}

uint32_t KxOpGeomIndexTable::AddScene(const void* object) {
    void* found = nullptr;
    if (m_scenes.FindInt(uintptr_t(object), &found)) return 0;
    const uint32_t number = m_next++;
    m_scenes.AddInt(uintptr_t(object), reinterpret_cast<void*>(uintptr_t(number)));
    return number;
}

uint32_t KxOpGeomIndexTable::FindPart(KxUPageFile* source, uint32_t part) const {
    void* found = nullptr;
    if (!m_objects.FindInt(uintptr_t(source), &found)) return 0;
    const uint64_t key = m_bases[int32_t(uintptr_t(found))] + part;
    return m_numbers.FindInt(uintptr_t(key), &found) ? uint32_t(uintptr_t(found)) : 0;
}

uint32_t KxOpGeomIndexTable::FindScene(const void* object) const {
    void* found = nullptr;
    return m_scenes.FindInt(uintptr_t(object), &found) ? uint32_t(uintptr_t(found)) : 0;
}

void KxOpGeomIndexTable::BuildInverse() {
    m_inverse.Resize(int32_t(m_next));
    for (KxUDictIter* it = KxUDictIter::Begin(m_numbers); it; KxUDictIter::Next(it))
        m_inverse[int32_t(uintptr_t(it->Value()))] = uint64_t(it->Key());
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
