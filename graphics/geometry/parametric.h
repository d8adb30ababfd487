#pragma once
#include <cstdint>

#include "graphics/geometry/geometry.h"
#include "graphics/geometry/sinks.h"
#include "runtime/api.h"

struct KxLVec3f;

// The module's two switches, both on at start: the level follows the view; OpenGL drawing uses
// display lists of the unit meshes.
KX_API void KxOglSetParametricPrimitivesEnabled(int32_t enabled);
KX_API void KxOglSetUseDisplayLists(int32_t use);
KX_API int32_t KxOglGetParametricPrimitivesEnabled();
KX_API int32_t KxOglGetUseDisplayLists();

// Level l (0 to 6) has 4 << l segments round the full turn.
inline constexpr int32_t kKxOglParametricLevels = 7;

// A shape kept as parameters and tessellated when drawn, finer as it grows on screen. Generated
// strip sets are kept per level, most recently used first.
class KX_API KxOglParametricPrimitive : public KxOglGeometry {
public:
    // Component "KxOglParametricPrimitive": the abstract type.
    static void Init();
    static void Term();
    static int32_t GetClassType() { return s_type; }

    KxOglParametricPrimitive() = default;
    ~KxOglParametricPrimitive() override;

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOglParametricPrimitive); }
    uint64_t GetContentsMemoryUsage(KxUDict*, int32_t, uint32_t) const override { return 0; }
    KxOglVertexArray* GetVertexArray(KxOglVertexArrayGenerator* generator, int32_t* level) override;
    int32_t HasSnapFeatures() override { return 1; }
    void ReleaseCaches() override;
    uint32_t GetAttributeFlags() override { return eKxOglNormals; }
    void EmitPrimitives(KxOglSimplePrimitives* sink) override;
    uint32_t GetPrimitiveBits() override { return 1; }
    bool CanMergeWith(KxOglGeometry*) override { return false; }
    int32_t IsViewDependent() override { return 1; }

    // The level (pair, for a cylinder) of the view, and the triangles of a level.
    virtual uint32_t GetDetailLevel(const KxOglViewParameters* view) = 0;
    virtual void EmitAtLevel(uint32_t level, KxOglSimplePrimitives* sink) = 0;

    // The detail level when the view gives none, or adaptive detail is off, else GetDetailLevel.
    uint32_t GetLevelForView(const KxOglViewParameters* view);
    uint32_t GetStoredLevel() const { return m_storedLevel; }
    void SetStoredLevel(uint32_t level) { m_storedLevel = level; }

    // The level of a point of a radius seen from a view; 6 behind the eye.
    static uint32_t GetPointLevel(const KxOglViewParameters* view, const float point[3], float radius);
    // Rounds a requested segment count up to a power of two from 4 to 256.
    static int32_t RoundSegments(int32_t requested);
    static uint32_t GetSegmentLevel(int32_t segments);

    static int32_t s_type;

protected:
    // Whether a stored level read from a stream names levels 0-6 (both halves of a pair).
    static bool IsValidLevel(uint32_t level, bool pair);

    uint32_t m_storedLevel = 0;

private:
    struct CacheEntry;
    CacheEntry* m_cache = nullptr;
};

// A flat disc: centre + radius (u cos a + v sin a), facing u x v.
class KX_API KxOglParametricCircle : public KxOglParametricPrimitive {
public:
    // Component "KxOglParametricCircle": the type and its display lists.
    static void Init();
    static void Term();
    // Component "KxOglParametricCircleMeshes": the shared unit meshes of the render device.
    static void InitMeshes();
    static void TermMeshes();
    static int32_t GetClassType() { return s_type; }

    // A circle round the local origin; centre (the placement), box (the local box of the disc) and
    // segments (the rounded count) may be null.
    static KxOglParametricCircle* Create(const KxLVec3f& centre, const KxLVec3f& u, const KxLVec3f& v,
                                         double radius, int32_t segments, KxLVec3f* placement, float box[6],
                                         int32_t* roundedSegments);

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOglParametricCircle); }
    bool IsEqualTo(const KxOglNode* other) const override;
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;
    void EmitSnapFeatures(uint32_t kinds, KxOglSimplePrimitives* sink) override;
    void Render(KxOglContext* context) override;
    void RenderOnDevice(KxOglOGSDevice* device) override;
    uint32_t GetDetailLevel(const KxOglViewParameters* view) override;
    void EmitAtLevel(uint32_t level, KxOglSimplePrimitives* sink) override;
    // The unit fan of a level in immediate mode.
    virtual void DrawUnitLevel(uint32_t level);

    float centre[3] = {0, 0, 0};
    float u[3] = {1, 0, 0};
    float v[3] = {0, 1, 0};
    float radius = 1;

    static int32_t s_type;

private:
    uint32_t m_deviceLevel = ~0u;
};

// An open tube from A to B; each ring is end + radius (u cos a + v sin a). Each end has its own
// level: the low half of the level pair is A's, the high half B's.
class KX_API KxOglParametricCylinder : public KxOglParametricPrimitive {
public:
    // Component "KxOglParametricCylinder": the type and its two sets of display lists.
    static void Init();
    static void Term();
    // Component "KxOglParametricCylinderMeshes": the shared unit bands of the render device.
    static void InitMeshes();
    static void TermMeshes();
    static int32_t GetClassType() { return s_type; }

    // A cylinder with A at the local origin and B = end - start; both ends get the rounded
    // count's level. roundedSegments receives twice the rounded count.
    static KxOglParametricCylinder* Create(const KxLVec3f& start, const KxLVec3f& end, const KxLVec3f& u,
                                           const KxLVec3f& v, double radius, int32_t segments,
                                           KxLVec3f* placement, float box[6], int32_t* roundedSegments);

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOglParametricCylinder); }
    bool IsEqualTo(const KxOglNode* other) const override;
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;
    void EmitSnapFeatures(uint32_t kinds, KxOglSimplePrimitives* sink) override;
    void Render(KxOglContext* context) override;
    void RenderOnDevice(KxOglOGSDevice* device) override;
    uint32_t GetDetailLevel(const KxOglViewParameters* view) override;
    void EmitAtLevel(uint32_t level, KxOglSimplePrimitives* sink) override;
    // The uniform band of a level in immediate mode.
    virtual void DrawUnitLevel(uint32_t level);
    // The band from a level (1 to 6) at z = 0 to the next coarser one at z = 1.
    virtual void DrawUnitTransition(uint32_t level);

    float a[3] = {0, 0, 0};
    float b[3] = {0, 0, 1};
    float u[3] = {1, 0, 0};
    float v[3] = {0, 1, 0};
    float radius = 1;

    static int32_t s_type;

private:
    uint32_t m_deviceLevel = ~0u;
};
