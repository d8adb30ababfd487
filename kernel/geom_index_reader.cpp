// The reverse of the geometry numbers of a save.
#include "kernel/geom_index_reader.h"

#include "kernel/geom_index_table.h"
#include "runtime/page_file.h"

// Turns the numbers of a save back into what they were given to. Fill has to run before the
// finders: it takes each number's key from the table, splits it into page file and page, and keeps
// the two under that number, while the table's object dictionary is copied with key and value
// swapped. Hold takes one reference per page file, which the destructor gives back.
KxOpGeomIndexReader::~KxOpGeomIndexReader() {
    KxUPtrVector<KxUPageFile> held;
    held.Swap(m_held);
    for (int32_t i = 0; i < held.GetLength(); ++i) held[i]->Release();
}

void KxOpGeomIndexReader::Hold(KxUPageFile* pageFile) {
    if (!pageFile) return;
    void** slot = m_heldSet.SlotOfInt(uintptr_t(pageFile));
    if (*slot) return;
    *slot = pageFile;
    pageFile->AddReference();
    m_held.PushBack(pageFile);
}

void KxOpGeomIndexReader::Fill(KxOpGeomIndexTable* table) {
    table->BuildInverse();
    const uint32_t count = table->GetCount();
    for (uint32_t number = 1; number <= count; ++number) {
        KxUPageFile* source = nullptr;
        uint32_t part = 0;
        // A number given to a geometry object has key 0, so Locate refuses it here and the loop
        // below picks it up.
        if (!table->Locate(table->GetKey(number), &source, &part)) continue;
        Hold(source);
        m_sources.AddInt(number, source);
        m_parts.AddInt(number, reinterpret_cast<void*>(uintptr_t(part)));
    }
    for (KxUDictIter* at = KxUDictIter::Begin(table->GetSceneNumbers()); at; KxUDictIter::Next(at))
        m_objects.AddInt(uintptr_t(at->Value()), reinterpret_cast<void*>(at->Key()));
}

bool KxOpGeomIndexReader::FindPage(uint32_t number, KxUPageFile** source, uint32_t* part) const {
    void* found = nullptr;
    void* page = nullptr;
    if (!m_sources.FindInt(number, &found) || !m_parts.FindInt(number, &page)) return false;
    *source = static_cast<KxUPageFile*>(found);
    *part = uint32_t(uintptr_t(page));
    return true;
}

const void* KxOpGeomIndexReader::FindObject(uint32_t number) const {
    void* found = nullptr;
    return m_objects.FindInt(number, &found) ? found : nullptr;
}
