#pragma once
#include <cstdint>

#include "geometry/array_ref.h"
#include "math/box.h"

// Gives every distinct position one point number while a mesh is filled: a new position is
// appended to the mesh's points array, a position seen before answers its old number. Positions
// may first be snapped to a grid. The table holds only point numbers and compares against the
// points themselves, which are stored once, in the mesh.
class KX_API KxOgPointDict {
public:
    // An empty key box becomes the unit box; grid 0 means no snapping.
    KxOgPointDict(const KxLBox3f& initialKeyBox, KxOgArrayRef* pointsArray, double snapGrid);
    virtual ~KxOgPointDict();  // the points stay in the mesh
    KxOgPointDict(const KxOgPointDict&) = delete;
    KxOgPointDict& operator=(const KxOgPointDict&) = delete;

    // The number of the (snapped) position; -1 for a non-finite one, which is never stored.
    int32_t Insert(const KxLVec3f& position);
    int32_t Append(const KxLVec3f& position);  // the new point number, -1 into a read-only array
    int32_t GetCount() const { return m_count; }

    const KxLBox3f& GetKeyBox() const { return m_keyBox; }
    const KxLBox3f& GetBounds() const { return m_bounds; }
    uint64_t GetTableBytes() const { return uint64_t(m_tableMask + 1) * sizeof(int32_t); }

private:
    void NewTable(int32_t expected);
    void FreeTable();
    void Rehash();
    void Place(int32_t point);  // into the first free slot of its probe sequence
    KxLVec3f Snap(const KxLVec3f& position) const;

    int32_t* m_slots = nullptr;  // point numbers, -1 free; a power of two of them
    uint32_t m_tableMask = 0;
    int32_t m_tableCount = 0;
    KxOgArrayRef* m_pointArray;
    KxLBox3f m_keyBox;
    KxLBox3f m_bounds;
    double m_grid;
    double m_halfGrid;
    int32_t m_count = 0;
};
