#pragma once
#include <cstdint>

#include "math/vector.h"
#include "runtime/api.h"

class KxOaViewer;
class KxOglGraphics;

// A host's pointer that jumps onto snapped points of the model. The host moves and reads the
// real pointer; picking, the snap state and its cache live here.
class KX_API KxOpZoneSnapCursor {
public:
    enum : int32_t { eNone = 0, eLinePoint = 1, eLineEdge = 3, eVertex = 4, eEdge = 5, eFace = 6 };

    virtual ~KxOpZoneSnapCursor() = default;
    virtual void MovePointer(KxOaViewer* viewer, int32_t x, int32_t y) = 0;
    virtual void GetPointer(int32_t* x, int32_t* y) = 0;

    // Picks at the pixel with the snapping options' mask; the last result again while viewer,
    // frame, pixel, tolerance and mask are unchanged. True when something was hit.
    bool Pick(KxOaViewer* viewer, int32_t x, int32_t y);
    // Onto the snapped point's pixel when it lies within the tolerance, else the pointer back.
    void Update(KxOaViewer* viewer, int32_t x, int32_t y);
    void RestoreCursor(KxOaViewer* viewer);
    void Clear();
    bool HoldsPoint() const { return snapped && kind != eNone; }
    static uint32_t SnapMask();

    uint8_t snapped = 0;
    uint8_t vertex = 0;
    uint8_t edge = 0;
    int32_t offset[2] = {0, 0};
    int32_t lastPixel[2] = {0, 0};
    int32_t kind = eNone;
    KxLVec3f point = {0, 0, 0};
    KxLVec3f normal = {0, 0, 0};
    double tolerance = 5;
    double markerSize = 6;
    KxLVec3f colours[2] = {{0, 0, 0}, {1, 1, 0}};

private:
    struct Key {
        KxOaViewer* viewer = nullptr;
        uint64_t frame = 0;
        int32_t x = 0, y = 0;
        double tolerance = -1;
        uint32_t mask = 0;
        bool operator==(const Key&) const = default;
    };
    Key m_key;
    bool m_hit = false;
};

// The mark of a snapped point: twice, wide in the first colour and thin in the second.
class KX_API KxOpZoneSnapMarker {
public:
    static void Draw(KxOaViewer* viewer, const KxOpZoneSnapCursor& cursor);
    static void DrawAt(KxOglGraphics* graphics, KxOaViewer* viewer, const KxOpZoneSnapCursor& cursor,
                       const KxLVec3f& pixel);
};
