#pragma once
#include <cstddef>
#include <cstdint>

#include "graphics/geometry/array.h"
#include "math/box.h"
#include "runtime/api.h"
#include "runtime/vector.h"
#include "scene/attribute.h"

class KxPlCoreShape;
class KxPlResource;

// The 2D geometry of a sheet node: counted 2D core shapes, 2D points (two floats each), a real the
// scene graph only keeps, and the order key that sorts plot items for drawing. It carries the
// class bit and is never paged out; copies share it. Component "KxOaPlotGeometryAttribute".
class KX_API KxOaPlotGeometryAttribute : public KxOaPassiveAttribute {
public:
    static void Initialise();
    static void Terminate();
    static int32_t IsInitialised();
    static int32_t GetClassType() { return s_type; }
    static KxOaBase* Create();

    // Reading reserves no more shapes than this ahead of the entries.
    static constexpr int32_t kReadReserveLimit = 100000;

    KxOaPlotGeometryAttribute();            // key 0, real 0, no points, no shapes; the class bit
    ~KxOaPlotGeometryAttribute() override;  // every shape released

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOaPlotGeometryAttribute); }
    // The attribute, the key, the real, the points, a count and each shape as a typed node.
    void Write(KxUWriteStream* stream) override;
    // Stops at the first stream error: a negative count or too many points give 16, a node of
    // another type 24. A null shape is not kept.
    void Read(KxUReadStream* stream) override;
    KxOaSceneBase* Clone(KxOaCopyContext*) override { return this; }

    // Counted and appended; the key replaces the order key.
    void AddShape(KxPlCoreShape* shape, uint32_t key);
    // The source's real, points (appended), shapes (appended, then released by the source, whose
    // list is left empty) and order key. Nothing for null.
    void TakeFrom(KxPlResource* source);
    uint32_t GetOrderKey() const { return m_orderKey; }
    double GetRealValue() const { return m_realValue; }
    const KxOglArray& GetPoints() const { return m_points; }
    const KxUPtrVector<KxPlCoreShape>& GetShapes() const { return m_shapes; }
    // The union of the shapes' 2D boxes, each placed by its shape's transform; empty without shapes.
    void GetBounds2d(KxLBox2f* out) const;

    static int32_t s_type;

private:
    void ReleaseShapes();

    uint32_t m_orderKey = 0;
    double m_realValue = 0.0;
    KxOglArray m_points;
    KxUPtrVector<KxPlCoreShape> m_shapes;
};
