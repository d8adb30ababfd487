#pragma once
#include <cstdint>

#include "geometry/plot_cache.h"
#include "geometry/plot_model.h"
#include "graphics/geometry/geom_ref.h"
#include "math/box.h"
#include "storage/object_stream.h"

// Doubles for the plot tests: a representation with fixed 2D bounds and a stream form of its own
// (registered under a test name), a cache manager that answers set statistics and records the
// builds it is told of, and 2D shapes over such representations.
namespace plot_test {

class FixedRepresentation : public KxPlCoreShapeRepresentation {
public:
    static void RegisterType() {
        KxOglNode::RegisterType(&s_type, "KxPlTestFixedRepresentation",
                                KxPlCoreShapeRepresentation::GetClassType(), KxOglNode::WriteAdapter,
                                KxOglCreateNode<FixedRepresentation>, KxOglNode::ReadAdapter);
    }
    static void UnregisterType() { KxOglNode::UnregisterType(&s_type); }

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(FixedRepresentation); }
    bool IsEqualTo(const KxOglNode* other) const override {
        const auto* theirs = static_cast<const FixedRepresentation*>(other);
        return bounds.min.x == theirs->bounds.min.x && bounds.min.y == theirs->bounds.min.y &&
               bounds.max.x == theirs->bounds.max.x && bounds.max.y == theirs->bounds.max.y;
    }
    void Write(KxUWriteStream* stream) override { stream->WriteRealArray(&bounds.min.x, 4); }
    void Read(KxUReadStream* stream) override { stream->ReadRealArray(&bounds.min.x, 4); }
    uint32_t GetAttributeFlags() override { return 0; }
    void EmitPrimitives(KxOglSimplePrimitives*) override {}
    void GetBounds2D(KxLBox2f* box) override { *box = bounds; }
    int32_t IsText() const override { return 0; }

    KxLBox2f bounds = {{1.0, 1.0}, {0.0, 0.0}};

    static inline int32_t s_type = 0;
};

// Answers every representation with the statistics set, when answering, and records the builds
// it is told of, agreeing to them when agree is set.
class FixedCacheManager : public KxPlCacheManager {
public:
    bool Begin(const KxLBox2f* box, int32_t) override {
        ++begun;
        extent = *box;
        return agree;
    }
    bool Renders(KxPlCoreShapeRepresentation* representation) override { return representation == rendered; }
    bool GetRenderStats(KxPlCoreShapeRepresentation* representation, KxOglRenderValues* out) override {
        asked = representation;
        if (answer) *out = stats;
        return answer;
    }
    void End() override { ++ended; }
    int32_t GetGeneration(KxPlCoreShapeRepresentation*) override { return generation; }

    bool answer = true;
    KxOglRenderValues stats;
    KxPlCoreShapeRepresentation* asked = nullptr;
    KxPlCoreShapeRepresentation* rendered = nullptr;
    bool agree = true;
    int32_t begun = 0;
    int32_t ended = 0;
    KxLBox2f extent = {{1.0, 1.0}, {0.0, 0.0}};
};

// A new shape (count 0) over a fixed representation of bounds, with a transform when given.
inline KxPlCoreShape* MakeShape(KxLBox2f bounds, const KxLAffine2f* transform = nullptr,
                                int32_t heightStep = 1, bool flag = false) {
    auto* representation = new FixedRepresentation;
    representation->bounds = bounds;
    auto* reference = new KxOglGeomRef;
    reference->SetGeometry(representation);
    auto* shape = new KxPlCoreShape;
    shape->SetGeometry(reference);
    if (transform) shape->SetTransform(new KxPlTransform(*transform));
    shape->heightStep = heightStep;
    shape->SetFlag(flag);
    return shape;
}

}  // namespace plot_test
