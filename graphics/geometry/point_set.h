#pragma once
#include <cstddef>
#include <cstdint>

#include "graphics/geometry/geometry.h"
#include "graphics/geometry/sinks.h"
#include "runtime/api.h"

// Every vertex one point, or with the snap flag one snap point offered to the measuring tools.
class KX_API KxOglPointSet : public KxOglVertexArray {
public:
    // Component "KxOglPointSet": type "KxOglPointSet4" and the legacy stream "KxOglPointSet",
    // whose objects are geometry references holding a new set.
    static void Init();
    static void Term();
    static int32_t GetClassType() { return s_type; }

    int32_t GetType() const override { return s_type; }
    bool IsEqualTo(const KxOglNode* other) const override;
    size_t GetSize() const override { return sizeof(KxOglPointSet); }
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;
    void EmitPrimitives(KxOglSimplePrimitives* sink) override;
    uint32_t GetPrimitiveCount() override { return uint32_t(GetPositionCount()); }
    void Render(KxOglContext* context) override;
    void RenderArray(KxOglContext* context, KxOglVertexData* data) override;
    void RenderOnDevice(KxOglOGSDevice* device) override;
    void PickFrustum(KxOglPickFrustumContext* context) override;
    uint32_t GetPrimitiveBits() override { return snap ? eKxOglSnapPoints : eKxOglPoints; }
    bool CanMergeWith(KxOglGeometry* other) override;

    uint32_t snap = 0;  // 1: every vertex is a snap point

    static int32_t s_type;
};
