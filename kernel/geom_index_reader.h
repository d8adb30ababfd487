#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "runtime/dict.h"
#include "runtime/vector.h"

class KxOpGeomIndexTable;
class KxUPageFile;

// The reading side of the geometry numbers of a save: number -> what the writer numbered (a page
// of a page file, or a geometry object), from the writer's table. The page files named are held
// while the reader lives, each once, and released at its end.
class KX_API KxOpGeomIndexReader {
public:
    KxOpGeomIndexReader() = default;
    ~KxOpGeomIndexReader();  // releases every page file held
    KxOpGeomIndexReader(const KxOpGeomIndexReader&) = delete;
    KxOpGeomIndexReader& operator=(const KxOpGeomIndexReader&) = delete;

    // Counted on first sight; null is ignored.
    void Hold(KxUPageFile* pageFile);
    // Every number of the table; the table's inverse is built for it.
    void Fill(KxOpGeomIndexTable* table);
    // The page file and page of a number given to a page; false otherwise.
    bool FindPage(uint32_t number, KxUPageFile** source, uint32_t* part) const;
    // The geometry object of a number given to one; null otherwise.
    const void* FindObject(uint32_t number) const;
    int32_t GetHeldCount() const { return m_held.GetLength(); }

private:
    KxUPtrVector<KxUPageFile> m_held;
    KxUDict m_heldSet;  // page file -> 1
    KxUDict m_objects;  // number -> geometry object
    KxUDict m_sources;  // number -> page file
    KxUDict m_parts;    // number -> page
};
