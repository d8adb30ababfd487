#pragma once
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "graphics/geometry/attribute_sets.h"
#include "graphics/geometry/geometry.h"
#include "graphics/geometry/sinks.h"
#include "graphics/geometry/tri_strip_set.h"
#include "math/box.h"
#include "math/pick_frustum.h"
#include "math/pick_sweep.h"

// Concrete geometry for the tests: a vertex array whose emission is a list of primitives by
// index (a triangle list by default), as the strip sets will emit theirs.
namespace graphics_test {

struct Primitive {
    uint32_t kind;  // 1 triangle, 2 line, 4 point, 8 snap point
    uint32_t a, b, c;
};

class ListGeometry : public KxOglVertexArray {
public:
    // With byRecord the primitives go out as fetched records instead of by index.
    void EmitPrimitives(KxOglSimplePrimitives* sink) override {
        KxOglVertexData data;
        data.FillFrom(this, sink->attributeFlags);
        if (!primitives) {
            // A triangle list over every three vertices.
            sink->Begin(eKxOglTriangles, &data, 0, uint32_t(data.vertexCount));
            for (uint32_t i = 0; i + 3 <= uint32_t(data.vertexCount); i += 3) {
                if (byRecord) {
                    Emit(sink, data, {eKxOglTriangles, i, i + 1, i + 2});
                } else {
                    sink->TriangleByIndex(i, i + 1, i + 2);
                }
            }
            sink->End();
            return;
        }
        sink->Begin(list.empty() ? eKxOglTriangles : list[0].kind, &data, 0, uint32_t(data.vertexCount));
        for (const Primitive& p : list) {
            if (byRecord) {
                Emit(sink, data, p);
            } else if (p.kind == eKxOglTriangles) {
                sink->TriangleByIndex(p.a, p.b, p.c);
            } else if (p.kind == eKxOglLines) {
                sink->LineByIndex(p.a, p.b);
            } else if (p.kind == eKxOglPoints) {
                sink->PointByIndex(p.a);
            } else {
                sink->SnapPointByIndex(p.a);
            }
        }
        sink->End();
    }

    bool primitives = false;  // false: the triangle list
    bool byRecord = false;
    std::vector<Primitive> list;

private:
    static void Emit(KxOglSimplePrimitives* sink, const KxOglVertexData& data, const Primitive& p) {
        KxOglVertex v[3] = {};
        KxOglFetchVertex(data, p.a, &v[0]);
        if (p.kind <= eKxOglLines) KxOglFetchVertex(data, p.b, &v[1]);
        if (p.kind == eKxOglTriangles) KxOglFetchVertex(data, p.c, &v[2]);
        if (p.kind == eKxOglTriangles) {
            sink->Triangle(v[0], v[1], v[2]);
        } else if (p.kind == eKxOglLines) {
            sink->Line(v[0], v[1]);
        } else if (p.kind == eKxOglPoints) {
            sink->Point(v[0]);
        } else {
            sink->SnapPoint(v[0]);
        }
    }
};

inline KxOglCoordSet3f* MakeCoords(std::initializer_list<float> xyz) {
    auto* set = new KxOglCoordSet3f;
    set->points.Resize(KxOglElement::kFloat3, int32_t(xyz.size() / 3));
    std::copy(xyz.begin(), xyz.end(), set->points.Floats());
    return set;
}

inline KxOglCoordSet3f* MakeCoords(const std::vector<float>& xyz) {
    auto* set = new KxOglCoordSet3f;
    set->points.Resize(KxOglElement::kFloat3, int32_t(xyz.size() / 3));
    std::copy(xyz.begin(), xyz.end(), set->points.Floats());
    return set;
}

// The six faces of a box as strips of four corners: 12 triangles, each face wound
// counter-clockwise seen from outside; with normals, each corner carries its face's outward normal.
inline KxOglTriStripSet* MakeBoxStrips(const KxLBox3f& box, bool normals = false) {
    const double lo[3] = {box.min.x, box.min.y, box.min.z};
    const double hi[3] = {box.max.x, box.max.y, box.max.z};
    std::vector<float> xyz;
    std::vector<float> faceNormals;
    for (int axis = 0; axis < 3; ++axis) {
        // u × v points along the axis, so (0,0) (1,0) (0,1) (1,1) faces the high side.
        const int u = (axis + 1) % 3, v = (axis + 2) % 3;
        for (int side = 0; side < 2; ++side) {
            const int order[4][2] = {{0, 0}, {side, 1 - side}, {1 - side, side}, {1, 1}};
            for (const auto& corner : order) {
                double p[3];
                p[axis] = side ? hi[axis] : lo[axis];
                p[u] = corner[0] ? hi[u] : lo[u];
                p[v] = corner[1] ? hi[v] : lo[v];
                xyz.insert(xyz.end(), {float(p[0]), float(p[1]), float(p[2])});
                float n[3] = {0, 0, 0};
                n[axis] = side ? 1.0f : -1.0f;
                faceNormals.insert(faceNormals.end(), n, n + 3);
            }
        }
    }
    auto* set = new KxOglTriStripSet;
    set->SetCoordSet(MakeCoords(xyz));
    if (normals) {
        auto* normalSet = new KxOglNormalSet3f;
        normalSet->normals.Resize(KxOglElement::kFloat3, 24);
        std::copy(faceNormals.begin(), faceNormals.end(), normalSet->normals.Floats());
        set->SetNormalSet(normalSet);
    }
    set->stripLengths.Resize(KxOglElement::kUInt16, 6);
    for (int32_t i = 0; i < 6; ++i) set->stripLengths.UShorts()[i] = 4;
    return set;
}

// The pick frustum of the box (-1, -1, -1)-(1, 1, 1); depth grows with z from the near plane at z = -1.
inline KxLPickFrustum UnitBoxFrustum() {
    const KxLPlane3f planes[6] = {
        {{1, 0, 0}, -1}, {{-1, 0, 0}, -1}, {{0, -1, 0}, -1},
        {{0, 1, 0}, -1}, {{0, 0, 1}, -1},  {{0, 0, -1}, -1},
    };
    KxLPickFrustum f{};
    KxLPickFrustumSetPlanes(&f, planes, 6);
    return f;
}

// Sweeps a unit sphere from the origin by (10, 0, 0) through the geometry; the contact parameter,
// 1 without contact. The caller holds KxLPickSweep::Initialise.
inline double SweepAlongX(KxOglGeometry* g) {
    KxLPickSweep sweep;
    const KxLVec3f start{0, 0, 0}, vector{10, 0, 0};
    KxLPickSweep::SetSphere(&sweep, &start, 1.0, &vector);
    KxLPickSweep::BeginInstance(&sweep, 0, 0, 63);
    g->PickSweep(&sweep);
    return sweep.hit ? sweep.contactParameter : 1.0;
}

// A set of count zeroed elements.
template <typename Set>
Set* MakeSet(KxOglElement kind, int32_t count, KxOglArray Set::*member) {
    auto* set = new Set;
    KxOglArray& array = set->*member;
    array.Resize(kind, count);
    uint8_t* bytes = array.Bytes();
    for (int32_t i = 0; i < array.GetByteSize(); ++i) bytes[i] = 0;
    return set;
}

}  // namespace graphics_test
