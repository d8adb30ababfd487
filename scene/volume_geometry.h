#pragma once
#include <cstddef>
#include <cstdint>

#include "graphics/geometry/geometry.h"
#include "math/vector.h"
#include "runtime/api.h"
#include "scene/geometry.h"
#include "viewer/collision_volume.h"

// The viewer's collision volume as a geometry node, whose shape the viewer sets. It reports the
// plain geometry node's type and generates one graphics geometry that draws the volume.
class KX_API KxOaVolumeGeometry : public KxOaExGeometry, public KxOaVolumeShape {
public:
    size_t GetSize() const override { return sizeof(KxOaVolumeGeometry); }
    // One piece (flag 1): a new KxOaGLVolumeGeometry over this node on a reference of its box.
    void Generate(KxOaGeometryImpl* generator, int32_t detail, void* context) override;

    // Stores the volume and marks the node to be generated again.
    void SetVolume(int32_t mode, double radius, double height, const KxLVec3f& centre, const KxLVec3f& axis);
};

// Draws a volume node's volume, with OpenGL or through the installed primitive renderer. It emits
// no primitives, asks for normals and equals only itself. The node is not counted: it owns the
// geometry through its pieces.
class KX_API KxOaGLVolumeGeometry : public KxOglGeometry {
public:
    explicit KxOaGLVolumeGeometry(const KxOaVolumeGeometry* volume) : m_volume(volume) {}

    size_t GetSize() const override { return sizeof(KxOaGLVolumeGeometry); }
    bool IsEqualTo(const KxOglNode* other) const override { return other == this; }
    uint32_t GetAttributeFlags() override { return 1; }
    void EmitPrimitives(KxOglSimplePrimitives*) override {}
    // The centre plus and minus the height on every axis.
    void GetBoundingBox(float box[6]) override;
    uint32_t GetPrimitiveBits() override { return 255; }
    // Normalisation off, counter-clockwise front faces, back faces culled, one-sided lighting,
    // lighting on; then the volume in OpenGL, the context's matrix left as it was.
    void Render(KxOglContext* context) override;
    // The device's two node state bytes (3, 0) and its flushed state on; the device current while
    // the forwarders draw the volume, the ellipsoid under a pushed device transform.
    void RenderOnDevice(KxOglOGSDevice* device) override;

private:
    const KxOaVolumeGeometry* m_volume;
};

// A graphics geometry wrapped so that it draws with back faces culled and one-sided lighting
// (avatar models). It answers every content query with the wrapped geometry's answer and reports
// all primitive kinds. The wrapped geometry is counted.
class KX_API KxOaGLWrapperGeometry : public KxOglGeometry {
public:
    explicit KxOaGLWrapperGeometry(KxOglGeometry* wrapped);
    ~KxOaGLWrapperGeometry() override;

    // Whether geometry is a wrapper already (the wrapped geometry of an avatar model).
    static bool IsWrapper(const KxOglGeometry* geometry);

    size_t GetSize() const override { return sizeof(KxOaGLWrapperGeometry); }
    // Two wrappers are equal when their wrapped geometries are; anything else is asked of the
    // wrapped geometry.
    bool IsEqualTo(const KxOglNode* other) const override;
    uint64_t GetContentsMemoryUsage(KxUDict* visited, int32_t filterType, uint32_t flags) const override;
    KxOglVertexArray* GetVertexArray(KxOglVertexArrayGenerator* generator, int32_t* level) override;
    int32_t HasSnapFeatures() override;
    void EmitSnapFeatures(uint32_t kinds, KxOglSimplePrimitives* sink) override;
    void GetMatrix(KxLMatrix3f* matrix) override;
    void ReleaseCaches() override;
    uint32_t GetAttributeFlags() override;
    void EmitPrimitives(KxOglSimplePrimitives* sink) override;
    void GetBoundingBox(float box[6]) override;
    uint32_t GetPrimitiveCount() override;
    void DrawOccluder(KxOglSoftwareDepthBuffer* buffer) override;
    void PickFrustum(KxOglPickFrustumContext* context) override;
    void PickSweep(KxLPickSweep* sweep) override;
    uint32_t GetPrimitiveBits() override { return 255; }
    void InitArray(KxOglVertexData* data, uint32_t flags) override;
    // Back faces culled and two-sided lighting off, then the wrapped geometry's drawing.
    void Render(KxOglContext* context) override;
    void RenderArray(KxOglContext* context, KxOglVertexData* data) override;
    // The device's two node state bytes become (3, 0), then the wrapped geometry draws.
    void RenderOnDevice(KxOglOGSDevice* device) override;

    KxOglGeometry* GetWrapped() const { return m_wrapped; }

private:
    KxOglGeometry* m_wrapped;
};
