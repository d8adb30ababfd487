#pragma once
#include <cstddef>
#include <cstdint>

#include "graphics/geometry/array.h"
#include "graphics/geometry/geometry.h"
#include "graphics/geometry/sinks.h"
#include "runtime/api.h"

// Triangle geometry as strips over the vertices, optionally through 16-bit vertex indices. The one
// decomposition below serves emission, picking, occluder drawing and the triangle count, so that
// every consumer sees the same triangles with the winding of each strip's first.
class KX_API KxOglTriStripSet : public KxOglVertexArray {
public:
    // Component "KxOglTriStripSet": type "KxOglTriStripSet4" and the legacy stream
    // "KxOglTriStripSet", whose objects are geometry references holding a new set.
    static void Init();
    static void Term();
    static int32_t GetClassType() { return s_type; }

    // Calls triangle(a, b, c) for every triangle of the strips in order; a true answer stops.
    // Without indices the vertex at a running position is the position itself.
    template <typename Triangle>
    static void ForEachTriangle(const uint16_t* lengths, int32_t strips, const uint16_t* indices,
                                Triangle triangle) {
        uint32_t p = 0;
        for (int32_t s = 0; s < strips; ++s) {
            const uint32_t length = lengths[s];
            if (length >= 3) {
                uint32_t slot[2] = {indices ? indices[p] : p, indices ? indices[p + 1] : p + 1};
                uint32_t replace = 0;
                for (uint32_t q = p + 2; q < p + length; ++q) {
                    const uint32_t c = indices ? indices[q] : q;
                    if (triangle(slot[0], slot[1], c)) return;
                    slot[replace] = c;
                    replace ^= 1;
                }
            }
            p += length;
        }
    }

    int32_t GetType() const override { return s_type; }
    bool IsEqualTo(const KxOglNode* other) const override;
    size_t GetSize() const override { return sizeof(KxOglTriStripSet); }
    uint64_t GetContentsMemoryUsage(KxUDict* visited, int32_t filterType, uint32_t flags) const override;
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;
    void EmitPrimitives(KxOglSimplePrimitives* sink) override;
    uint32_t GetPrimitiveCount() override;
    void Render(KxOglContext* context) override;
    void RenderOnDevice(KxOglOGSDevice* device) override;
    void DrawOccluder(KxOglSoftwareDepthBuffer* buffer) override;
    void PickFrustum(KxOglPickFrustumContext* context) override;
    void PickSweep(KxLPickSweep* sweep) override;
    uint32_t GetPrimitiveBits() override { return eKxOglTriangles; }
    void RenderArray(KxOglContext* context, KxOglVertexData* data) override;
    // Indexed sets merge only while their vertices stay addressable by 16-bit indices.
    bool CanMergeWith(KxOglGeometry* other) override;
    void MergeFrom(KxOglGeometry* other, const float offset[3]) override;
    void ReleaseSets() override;

    bool IsIndexed() const { return indices.GetByteSize() > 0; }
    int32_t GetStripCount() const { return stripLengths.GetCount(KxOglElement::kUInt16); }

    KxOglArray indices;       // unsigned 16-bit vertex indices; empty: strips run in vertex order
    KxOglArray stripLengths;  // unsigned 16-bit vertex counts, one per strip

    static int32_t s_type;

private:
    template <typename Triangle>
    void ForEachOwnTriangle(Triangle triangle) const {
        ForEachTriangle(stripLengths.UShorts(), GetStripCount(), IsIndexed() ? indices.UShorts() : nullptr,
                        triangle);
    }
    // At least one strip over float coordinates.
    bool HasDrawableStrips() const;
};
