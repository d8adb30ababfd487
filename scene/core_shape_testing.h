#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "graphics/geometry/draw_request.h"
#include "graphics/geometry/geom_ref.h"
#include "graphics/geometry/geometry_testing.h"
#include "graphics/geometry/node.h"
#include "graphics/geometry/tri_strip_set.h"
#include "math/transform.h"

// Doubles for the core-shape tests: geometry with a stream form, whose device-data answers are
// settable and whose request calls are recorded; a recording pager hook; and references.
namespace scene_test {

// A triangle list registered under the stream name of the point sets, so that it can be written
// (checksums, pieces) and read back. Counted like any node.
class StreamedGeometry : public graphics_test::ListGeometry {
public:
    static void RegisterType() {
        KxOglNode::RegisterType(&s_type, "KxOglPointSet", KxOglVertexArray::GetClassType(),
                                KxOglNode::WriteAdapter, KxOglCreateNode<StreamedGeometry>,
                                KxOglNode::ReadAdapter);
    }
    static void UnregisterType() { KxOglNode::UnregisterType(&s_type); }

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(StreamedGeometry); }
    bool IsRequestReady(KxOglDrawRequest* request) override {
        readyAsked.push_back(request);
        return ready;
    }
    void PrepareRequest(KxOglDrawRequest* request) override { prepared.push_back(request); }
    void CancelRequest(KxOglDrawRequest* request) override { cancelled.push_back(request); }

    bool ready = true;
    std::vector<KxOglDrawRequest*> readyAsked;
    std::vector<KxOglDrawRequest*> prepared;
    std::vector<KxOglDrawRequest*> cancelled;

    static inline int32_t s_type = 0;
};

inline StreamedGeometry* MakeStreamedGeometry(std::initializer_list<float> xyz) {
    auto* geometry = new StreamedGeometry;
    geometry->SetCoordSet(graphics_test::MakeCoords(xyz));
    return geometry;
}

class RecordingPagerHook : public KxOglGeomRefPagerHook {
public:
    struct Request {
        void* shape;
        KxOglDrawRequest* request;
        int32_t wait;
    };
    void OnRequest(void* shape, KxOglDrawRequest* request, int32_t wait) override {
        requests.push_back({shape, request, wait});
    }
    void OnWithdraw(KxOglGeomRef* reference) override { withdrawn.push_back(reference); }

    std::vector<Request> requests;
    std::vector<KxOglGeomRef*> withdrawn;
};

// A request that counts its deletions into *deleted.
class CountedRequest : public KxOglDrawRequest {
public:
    CountedRequest(uint32_t status, int32_t* deleted) : KxOglDrawRequest(status), m_deleted(deleted) {}
    ~CountedRequest() override { ++*m_deleted; }

private:
    int32_t* m_deleted;
};

// One counter-clockwise triangle strip around (cx, cy, cz) in the geometry's own coordinates,
// inside the square of half-size 0.45 around the centre.
inline KxOglTriStripSet* MakeTriangleStrip(float cx, float cy, float cz) {
    auto* set = new KxOglTriStripSet;
    set->SetCoordSet(graphics_test::MakeCoords(
        {cx - 0.4f, cy - 0.4f, cz, cx + 0.4f, cy - 0.4f, cz, cx - 0.1f, cy + 0.45f, cz}));
    set->stripLengths.Resize(KxOglElement::kUInt16, 1);
    set->stripLengths.UShorts()[0] = 3;
    return set;
}

// A reference held once by the caller, with a float box and an origin.
inline KxOglGeomRef* MakeReference(const float box[6], const double origin[3] = nullptr) {
    auto* reference = new KxOglGeomRef;
    reference->AddRef();
    for (int32_t i = 0; i < 6; ++i) reference->box[i] = box[i];
    if (origin)
        for (int32_t i = 0; i < 3; ++i) reference->translation[i] = origin[i];
    return reference;
}

inline KxLTransform3f TranslationOf(double x, double y, double z) {
    KxLTransform3f t;
    const KxLVec3f v = {x, y, z};
    KxLTransform3f::Translate(&t, &v);
    return t;
}

// The largest difference between the affine forms of a and b.
inline double TransformDistance(const KxLTransform3f& a, const KxLTransform3f& b) {
    KxLTransform3f x;
    KxLTransform3f y;
    KxLTransform3f::Copy(&x, &a);
    KxLTransform3f::Copy(&y, &b);
    const KxLAffine3f* p = KxLTransform3f::MakeGeneral(&x);
    const KxLAffine3f* q = KxLTransform3f::MakeGeneral(&y);
    double worst = 0;
    for (int32_t i = 0; i < 9; ++i) worst = std::max(worst, std::fabs(p->linear.m[i] - q->linear.m[i]));
    worst = std::max(worst, std::fabs(p->translation.x - q->translation.x));
    worst = std::max(worst, std::fabs(p->translation.y - q->translation.y));
    return std::max(worst, std::fabs(p->translation.z - q->translation.z));
}

}  // namespace scene_test
