#pragma once
#include <cstdint>

#include "graphics/geometry/geometry.h"
#include "graphics/geometry/sinks.h"
#include "math/matrix.h"
#include "runtime/api.h"

class KxLPickSweep;

// A geometry that turns its child about a fixed axis through the local origin so that the child's
// front faces the viewer: labels and signs that stay upright while following the camera.
class KX_API KxOglBillboard : public KxOglGeometry {
public:
    // Component "KxOglBillboard": the type, after the geometry types.
    static void Init();
    static void Term();
    static int32_t GetClassType() { return s_type; }

    KxOglBillboard() = default;
    ~KxOglBillboard() override;

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOglBillboard); }
    bool IsEqualTo(const KxOglNode* other) const override;
    uint64_t GetContentsMemoryUsage(KxUDict* visited, int32_t filterType, uint32_t flags) const override;
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;
    uint32_t GetAttributeFlags() override;
    uint32_t GetPrimitiveCount() override;
    uint32_t GetPrimitiveBits() override;
    void InitArray(KxOglVertexData* data, uint32_t flags) override;
    void EmitPrimitives(KxOglSimplePrimitives* sink) override;
    void GetBoundingBox(float box[6]) override;
    void Render(KxOglContext* context) override;
    void RenderArray(KxOglContext* context, KxOglVertexData* data) override;
    void PickFrustum(KxOglPickFrustumContext* context) override;
    void PickSweep(KxLPickSweep* sweep) override;
    int32_t IsViewDependent() override { return 1; }

    // Replaces the counted child (null clears it). A child whose billboard children lead back to
    // this billboard is refused: false, the child unchanged.
    bool SetChild(KxOglGeometry* child);
    KxOglGeometry* GetChild() const { return m_child; }
    // The rotation that turns front towards the view, about the local origin.
    void GetFacingMatrix(const KxOglViewParameters& view, KxLMatrix3f* matrix) const;

    double axis[3] = {0, 1, 0};
    double front[3] = {1, 0, 0};

    static int32_t s_type;

private:
    // Whether holding child would close a loop of billboards through this one or through one
    // still being read.
    bool WouldCycle(const KxOglGeometry* child) const;

    KxOglGeometry* m_child = nullptr;
    bool m_reading = false;
};

// Hands the child's primitives to another sink turned by a matrix. It carries no view, so the child
// emits at its stored detail.
class KX_API KxOglBillboardSimplePrimitives : public KxOglSimplePrimitives {
public:
    KxOglBillboardSimplePrimitives(KxOglSimplePrimitives* wrapped, const KxLMatrix3f& matrix);

    void BeginPrimitives(uint32_t, KxOglVertexData*, uint32_t, uint32_t) override {}
    void EndPrimitives() override {}
    void Triangle(const KxOglVertex& a, const KxOglVertex& b, const KxOglVertex& c) override;
    void Line(const KxOglVertex& a, const KxOglVertex& b) override;
    void Point(const KxOglVertex& v) override;
    void SnapPoint(const KxOglVertex& v) override;

    KxOglSimplePrimitives* wrapped;
    KxLMatrix3f matrix;

private:
    const KxOglVertex& Turn(const KxOglVertex& in, int32_t slot);

    KxOglVertex m_scratch[3] = {};
};

// Hands the child's triangles, turned by a matrix, to a sweep's triangle test.
class KX_API KxOglBillboardSweepPrimitives : public KxOglSimplePrimitives {
public:
    KxOglBillboardSweepPrimitives(KxLPickSweep* sweep, const KxLMatrix3f& matrix)
        : sweep(sweep), matrix(matrix) {}

    void Triangle(const KxOglVertex& a, const KxOglVertex& b, const KxOglVertex& c) override;
    void Line(const KxOglVertex&, const KxOglVertex&) override {}
    void Point(const KxOglVertex&) override {}
    void SnapPoint(const KxOglVertex&) override {}

    KxLPickSweep* sweep;
    KxLMatrix3f matrix;
};
