#pragma once
#include <cstddef>
#include <cstdint>

#include "graphics/geometry/array.h"
#include "graphics/geometry/geometry.h"
#include "graphics/geometry/sinks.h"
#include "runtime/api.h"

// Polylines through the vertices in order: a polyline of length L at position p uses p .. p + L - 1.
class KX_API KxOglLineStripSet : public KxOglVertexArray {
public:
    // Component "KxOglLineStripSet": type "KxOglLineStripSet4" and the legacy stream
    // "KxOglLineStripSet", whose objects are geometry references holding a new set.
    static void Init();
    static void Term();
    static int32_t GetClassType() { return s_type; }

    int32_t GetType() const override { return s_type; }
    bool IsEqualTo(const KxOglNode* other) const override;
    size_t GetSize() const override { return sizeof(KxOglLineStripSet); }
    uint64_t GetContentsMemoryUsage(KxUDict* visited, int32_t filterType, uint32_t flags) const override;
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;
    void EmitPrimitives(KxOglSimplePrimitives* sink) override;
    uint32_t GetPrimitiveCount() override;
    void Render(KxOglContext* context) override;
    void RenderArray(KxOglContext* context, KxOglVertexData* data) override;
    void RenderOnDevice(KxOglOGSDevice* device) override;
    void PickFrustum(KxOglPickFrustumContext* context) override;
    uint32_t GetPrimitiveBits() override { return eKxOglLines; }
    bool CanMergeWith(KxOglGeometry* other) override;
    void MergeFrom(KxOglGeometry* other, const float offset[3]) override;
    void ReleaseSets() override;

    int32_t GetStripCount() const { return stripLengths.GetCount(KxOglElement::kUInt16); }

    KxOglArray stripLengths;  // unsigned 16-bit vertex counts, one per polyline

    static int32_t s_type;

private:
    // Calls segment(a, b) for each segment in order; a true answer stops.
    template <typename Segment>
    void ForEachSegment(Segment segment) const {
        const uint16_t* lengths = stripLengths.UShorts();
        uint32_t p = 0;
        for (int32_t s = 0; s < GetStripCount(); ++s) {
            for (uint32_t k = 0; k + 1 < lengths[s]; ++k) {
                if (segment(p + k, p + k + 1)) return;
            }
            p += lengths[s];
        }
    }
    bool HasDrawableLines() const;
};
