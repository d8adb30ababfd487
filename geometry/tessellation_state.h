#pragma once
// The polygon tessellator's state inside the geometry builder; only the builder's sources see it.
#include <cstdint>
#include <vector>

#include "math/transform.h"

class GLUtesselator;

// What the tessellator is handed per vertex: the position already transformed, the triangle
// builder's point (-1 for a vertex given by position) and the vertex's attributes.
struct KxOaTessVertex {
    double position[3];
    int32_t index;
    uint32_t colour;  // 0xRRGGBBAA
    double normal[3];
    double texCoord[2];
};
static_assert(sizeof(KxOaTessVertex) == 72, "three positions, index, colour, normal, coordinate");

// Records stay where they are until the tessellator is deleted: GLU keeps pointers to them while
// a polygon is open. Blocks are kept for later polygons.
struct KxOaTessBlock {
    static constexpr int32_t kRecords = 32;
    KxOaTessBlock* next;
    KxOaTessVertex records[kRecords];
};

// The transform stack, and what the tessellator of polygons keeps while it runs: its handle, made
// on first use, and the chain of its vertex records.
struct KxOaTessellationState {
    std::vector<KxLTransform3f> transformStack;
    GLUtesselator* tessellator = nullptr;
    KxOaTessBlock* firstBlock = nullptr;
    KxOaTessBlock* currentBlock = nullptr;
    int32_t nextFreeRecord = 0;
    int32_t primitiveKind = 0;
    KxLTransform3f savedTransform;
};
