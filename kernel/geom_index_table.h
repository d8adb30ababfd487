#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "runtime/dict.h"
#include "runtime/vector.h"

class KxUPageFile;

// The page numbers a save gives the geometry it writes, each geometry once. A geometry kept in a
// page file is keyed by that page file and its page there: every page file numbered gets a base,
// the running total of the pages of the page files before it (from 1), so that base + page names
// one page of one page file. A geometry in memory is keyed by itself. New numbers run from 1 in the
// order keys are first seen. After the save the inverse map gives back the key of every number.
class KX_API KxOpGeomIndexTable {
public:
    KxOpGeomIndexTable() = default;
    ~KxOpGeomIndexTable();  // releases the page files numbered
    KxOpGeomIndexTable(const KxOpGeomIndexTable&) = delete;
    KxOpGeomIndexTable& operator=(const KxOpGeomIndexTable&) = delete;

    // The next number for page part of source (counted on first sight); 0 when that page was
    // numbered before, or lies outside the pages source had when first seen.
    uint32_t AddPart(KxUPageFile* source, uint32_t part);
    // The next number for a geometry object; 0 when it was numbered before.
    uint32_t AddScene(const void* object);
    // The number given, or 0.
    uint32_t FindPart(KxUPageFile* source, uint32_t part) const;
    uint32_t FindScene(const void* object) const;

    // Number -> key for every number given: base + page, or 0 for a geometry object.
    void BuildInverse();
    uint64_t GetKey(uint32_t number) const;  // 0 outside the numbers given or before BuildInverse
    // The page file and page a key names: the last page file whose base lies below the key, and
    // the difference. False (no page file, part 0) for key 0 and for keys below the first base.
    bool Locate(uint64_t key, KxUPageFile** source, uint32_t* part) const;

    uint32_t GetCount() const { return m_next - 1; }  // numbers given
    // Geometry object -> its number, for every object numbered.
    const KxUDict& GetSceneNumbers() const { return m_scenes; }

private:
    // The index of a page file numbered (its base and limit), or -1.
    int32_t FindSource(const KxUPageFile* source) const;

    KxUDict m_objects;  // page file -> its index
    // Number by key (base + page), 0 for none: the keys are dense, one per page of the page files
    // numbered, and every shape of a save looks its key up.
    KxUIntVector m_numbers;
    mutable const KxUPageFile* m_lastSource = nullptr;  // shapes come in runs of one page file
    mutable int32_t m_lastAt = -1;
    KxUDict m_scenes;  // geometry object -> number
    uint32_t m_next = 1;
    KxUPtrVector<KxUPageFile> m_sources;  // counted, in the order their bases were given
    KxUVector64 m_bases;                  // of m_sources, rising
    KxUVector64 m_limits;                 // base + page count + 1 of each: its keys lie below
    uint64_t m_total = 1;
    KxUVector64 m_inverse;  // number -> key; entry 0 unused
};
