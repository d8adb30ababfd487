#include "geometry/geometry_impl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "geometry/geometry_impl_testing.h"
#include "geometry/geometry_module.h"
#include "geometry/line_mesh_alg.h"
#include "geometry/mesh_builder.h"
#include "geometry/surface.h"
#include "geometry/tri_mesh.h"
#include "runtime/component.h"
#include "runtime/option_global.h"
#include "runtime/option_set.h"

namespace geometry_impl_test {

namespace {

using Labels = std::vector<std::vector<int32_t>>;
using Kind = KxOaGeometryImpl::MeshKind;

class KxOaGeometryImplTest : public ::testing::Test {
protected:
    void SetUp() override { KxOaGeometryImpl::Initialise(); }
    void TearDown() override { KxOaGeometryImpl::Terminate(); }
};

std::vector<KxLVec3f> Zigzag(int32_t n) {
    std::vector<KxLVec3f> points;
    for (int32_t i = 0; i < n; ++i) points.push_back({double(i), double(i % 2), 0});
    return points;
}

void ExpectVec(const KxLVec3f& v, double x, double y, double z, double tol = 1e-15) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

KxLTransform3f Linear(const KxLMatrix3f& m, uint32_t traits) {
    KxLTransform3f t;
    t.traits = traits;
    t.affine.linear = m;
    return t;
}

KxLTransform3f Scale(double x, double y, double z) {
    KxLMatrix3f m;
    const KxLVec3f s = {x, y, z};
    KxLMatrix3fSetScale(&m, &s);
    return Linear(m, eKxLTraitsGeneralLinear);
}

}  // namespace

TEST_F(KxOaGeometryImplTest, StripsFansAndLineStripsKeepTheirWinding) {
    const std::vector<KxLVec3f> p = Zigzag(5);
    KxTestRecordingBuilder builder;
    builder.BeginPrimitives(0, 0);
    for (const KxLVec3f& v : p) builder.AddStripVertex(v);
    builder.EndStrip();
    for (const KxLVec3f& v : p) builder.AddFanVertex(v);
    builder.EndStrip();
    for (int32_t i = 0; i < 3; ++i) builder.AddLineStripVertex(p[i]);
    EXPECT_TRUE(builder.finished.empty());
    builder.Flush();
    ASSERT_EQ(builder.finished.size(), 2u);
    EXPECT_EQ(builder.finished[0].kind, Kind::eTRIANGLES);
    EXPECT_EQ(builder.finished[0].Labels(p),
              (Labels{{0, 1, 2}, {1, 3, 2}, {3, 4, 2}, {0, 1, 2}, {0, 2, 3}, {0, 3, 4}}));
    EXPECT_EQ(builder.finished[1].kind, Kind::eLINES);
    EXPECT_EQ(builder.finished[1].Labels(p), (Labels{{1, 0}, {2, 1}}));

    // The index forms follow the same rules; lists emit when their slots are full.
    KxTestRecordingBuilder indexed;
    indexed.BeginPrimitives(0, 0);
    for (const KxLVec3f& v : p) EXPECT_EQ(indexed.AddTrianglePoint(v), int32_t(&v - p.data()));
    for (int32_t i = 0; i < 5; ++i) indexed.AddIndexedStripVertex(i);
    indexed.EndStrip();
    for (int32_t i = 0; i < 5; ++i) indexed.AddIndexedFanVertex(i);
    indexed.EndStrip();
    for (int32_t i : {4, 3, 2, 1}) indexed.AddIndexedTriangleVertex(i);  // the fourth waits
    indexed.EndStrip();
    for (const KxLVec3f& v : p) EXPECT_EQ(indexed.AddLinePoint(v), int32_t(&v - p.data()));
    for (int32_t i : {0, 1, 2}) indexed.AddIndexedLineStripVertex(i);
    indexed.EndStrip();
    for (int32_t i : {3, 4, 0}) indexed.AddIndexedLineVertex(i);
    indexed.Flush();
    ASSERT_EQ(indexed.finished.size(), 2u);
    EXPECT_EQ(indexed.finished[0].Labels(p),
              (Labels{{0, 1, 2}, {1, 3, 2}, {3, 4, 2}, {0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {4, 3, 2}}));
    EXPECT_EQ(indexed.finished[1].Labels(p), (Labels{{1, 0}, {2, 1}, {3, 4}}));
}

TEST_F(KxOaGeometryImplTest, BlocksOfEqualBitsShareTheMeshAndCountFromTheirFirstPoint) {
    const std::vector<KxLVec3f> p = Zigzag(6);
    KxTestRecordingBuilder builder;
    builder.BeginPrimitives(0, 0);
    for (int32_t i = 0; i < 3; ++i) builder.AddIndexedTriangleVertex(builder.AddTrianglePoint(p[i]));
    builder.BeginPrimitives(0, 0);
    EXPECT_TRUE(builder.finished.empty());
    for (int32_t i = 3; i < 6; ++i) EXPECT_EQ(builder.AddTrianglePoint(p[i]), i - 3);
    for (int32_t i : {0, 1, 2}) builder.AddIndexedTriangleVertex(i);  // the block's own points
    // Other bits hand the mesh on first.
    builder.BeginPrimitives(KxOaGeometryImpl::eATTR_NORMAL, 0);
    ASSERT_EQ(builder.finished.size(), 1u);
    EXPECT_EQ(builder.finished[0].Labels(p), (Labels{{0, 1, 2}, {3, 4, 5}}));
    EXPECT_FALSE(builder.finished[0].normals);
    for (int32_t i = 0; i < 3; ++i) builder.AddTriangleVertex(p[i]);
    builder.Flush();
    ASSERT_EQ(builder.finished.size(), 2u);
    EXPECT_TRUE(builder.finished[1].normals);
    ExpectVec(builder.finished[1].entities[0][0].normal, 0, 1, 0);  // the block's start normal
}

TEST_F(KxOaGeometryImplTest, CornersCarryTheEnabledAttributes) {
    KxTestRecordingBuilder builder;
    builder.BeginPrimitives(KxOaGeometryImpl::eATTR_COLOUR | KxOaGeometryImpl::eATTR_TEXCOORD, 0);
    builder.SetColour(1, 0.5, 0.25, 1);
    EXPECT_EQ(builder.GetColour(), 0xFF7F3FFFu);
    builder.SetTexCoord(0.25, 0.75);
    builder.AddTriangleVertex({0, 0, 0});
    builder.SetColour(0x11223344u);
    builder.AddTriangleVertex({1, 0, 0});
    builder.SetNormal({0, 0, 1});  // not enabled: not stored
    builder.AddTriangleVertex({0, 1, 0});
    builder.AddPoint({5, 5, 5});
    builder.AddSnapPoint({6, 6, 6});
    builder.Flush();
    ASSERT_EQ(builder.finished.size(), 3u);
    const KxTestFinishedMesh& triangles = builder.finished[0];
    EXPECT_FALSE(triangles.normals);
    ASSERT_TRUE(triangles.colours && triangles.texCoords);
    EXPECT_EQ(triangles.entities[0][0].colour, 0xFF7F3FFFu);
    EXPECT_EQ(triangles.entities[0][1].colour, 0x11223344u);
    EXPECT_EQ(triangles.entities[0][2].texCoord.y, 0.75);
    EXPECT_EQ(builder.finished[1].kind, Kind::ePOINTS);
    EXPECT_EQ(builder.finished[1].entities[0][0].colour, 0x11223344u);
    EXPECT_EQ(builder.finished[2].kind, Kind::eSNAP_POINTS);
    ExpectVec(builder.finished[2].entities[0][0].position, 6, 6, 6);
}

TEST_F(KxOaGeometryImplTest, ColoursFromRealsAreClampedIntoTheirBytes) {
    struct Case {
        double r, g, b, a;
        uint32_t packed;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {{1, 0.5, 0.25, 1, 0xFF7F3FFF},
                          {1.5, nan, -1, 1, 0xFF0000FF},
                          {inf, -inf, 0.999, 0, 0xFF00FE00},
                          {0, 0, 0, 0, 0}};
    KxOaGeometryImpl builder;
    for (const Case& c : cases) {
        builder.SetColour(c.r, c.g, c.b, c.a);
        EXPECT_EQ(builder.GetColour(), c.packed) << std::hex << c.packed;
    }
}

TEST_F(KxOaGeometryImplTest, NormalsStayNormalToTheTransformedSurface) {
    KxOaGeometryImpl builder;
    builder.SetNormal({2, 0, 0});  // the identity copies
    ExpectVec(builder.GetNormal(), 2, 0, 0);
    builder.SetTranslation({1, 2, 3});
    builder.SetNormal({2, 0, 0});
    ExpectVec(builder.GetNormal(), 2, 0, 0);
    const KxLMatrix3f quarterTurn = {{0, 1, 0, -1, 0, 0, 0, 0, 1}};  // x to y
    builder.SetTransform(Linear(quarterTurn, eKxLTraitsRotation));
    builder.SetNormal({2, 0, 0});
    ExpectVec(builder.GetNormal(), 0, 1, 0);
    // Mend: under a non-uniform scale the normal follows the inverse transpose.
    builder.SetTransform(Scale(2, 1, 1));
    builder.SetNormal({std::sqrt(0.5), std::sqrt(0.5), 0});
    ExpectVec(builder.GetNormal(), 1 / std::sqrt(5.0), 2 / std::sqrt(5.0), 0);
    // The tangent (1, -1, 0) of that plane maps to (2, -1, 0), still perpendicular.
    EXPECT_NEAR(builder.GetNormal().x * 2 - builder.GetNormal().y, 0, 1e-15);
    // A singular linear part maps the normal as a direction.
    builder.SetTransform(Scale(1, 1, 0));
    builder.SetNormal({1, 1, 1});
    ExpectVec(builder.GetNormal(), std::sqrt(0.5), std::sqrt(0.5), 0);
    // A non-finite normal is stored as given.
    builder.SetNormal({std::nan(""), 0, 0});
    EXPECT_TRUE(std::isnan(builder.GetNormal().x));
    EXPECT_EQ(builder.GetNormal().y, 0);

    // The transform reaches positions; the stack restores it; an empty stack changes nothing.
    KxTestRecordingBuilder placed;
    placed.BeginPrimitives(KxOaGeometryImpl::eATTR_NORMAL, 0);
    placed.SetTranslation({10, 0, 0});
    placed.PushTransform();
    placed.PreMultiplyTransform(Scale(2, 2, 2));  // applies before the translation
    placed.SetNormal({0, 0, 3});
    placed.AddTriangleVertex({1, 0, 0});
    placed.PopTransform();
    placed.PopTransform();
    EXPECT_EQ(placed.GetTransform().traits, uint32_t(eKxLTraitsTranslation));
    ExpectVec(placed.GetTransform().affine.translation, 10, 0, 0);
    placed.AddTriangleVertex({1, 0, 0});
    placed.PreTranslate({0, 1, 0});
    placed.AddTriangleVertex({1, 0, 0});
    placed.ResetTransform();
    EXPECT_EQ(placed.GetTransform().traits, 0u);
    placed.Flush();
    ASSERT_EQ(placed.finished.size(), 1u);
    const auto& corners = placed.finished[0].entities.at(0);
    ExpectVec(corners[0].position, 12, 0, 0);
    ExpectVec(corners[0].normal, 0, 0, 1);  // unit under the scale
    ExpectVec(corners[1].position, 11, 0, 0);
    ExpectVec(corners[2].position, 11, 1, 0);
}

TEST_F(KxOaGeometryImplTest, SurfaceTrianglesTakeTheSurfaceNormalAndParameters) {
    const KxOgPlane plane(KxLVec3f{0, 0, 5}, KxLVec3f{0, 0, 2});
    KxTestRecordingBuilder builder;
    builder.BeginPrimitives(KxOaGeometryImpl::eATTR_NORMAL | KxOaGeometryImpl::eATTR_TEXCOORD, 0);
    KxOgTriangularPrimitives* primitives = &builder;
    primitives->SetSurface(&plane, -1);
    const double uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    KxOgSurfaceVertex corner[4];
    for (int32_t i = 0; i < 4; ++i) {
        const KxLVec3f at = plane.Evaluate(uv[i][0], uv[i][1]);
        corner[i] = KxOgSurfaceVertex{uv[i][0], uv[i][1], {9, 9, 9}, primitives->AddTrianglePoint(at)};
        EXPECT_EQ(corner[i].index, i);
    }
    EXPECT_EQ(primitives->AddSurfaceTriangle(corner[0], corner[1], corner[2]), 1);
    KxOgSurfaceVertex missing = corner[3];
    missing.index = -1;
    EXPECT_EQ(primitives->AddSurfaceTriangle(corner[1], missing, corner[2]), 0);
    // Without a surface the corner's own normal, normalised.
    primitives->ClearSurface();
    corner[3].normal = {0, 3, 0};
    EXPECT_EQ(primitives->AddSurfaceTriangle(corner[1], corner[3], corner[2]), 1);
    EXPECT_EQ(primitives->AddTrianglePoint({std::nan(""), 0, 0}), -1);
    builder.Flush();
    ASSERT_EQ(builder.finished.size(), 1u);
    const auto& triangles = builder.finished[0].entities;
    ASSERT_EQ(triangles.size(), 2u);  // the interrupted one left nothing behind
    const KxLVec3f n = plane.GetNormal(0, 0);
    for (int32_t k = 0; k < 3; ++k) {
        ExpectVec(triangles[0][k].normal, -n.x, -n.y, -n.z);
        EXPECT_EQ(triangles[0][k].texCoord.x, uv[k][0]);
        EXPECT_EQ(triangles[0][k].texCoord.y, uv[k][1]);
    }
    ExpectVec(triangles[1][1].normal, 0, 1, 0);
    EXPECT_EQ(triangles[1][1].texCoord.x, 1);
}

TEST_F(KxOaGeometryImplTest, IndicesOutsideTheBlockDropTheirTriangle) {
    const std::vector<KxLVec3f> p = Zigzag(13);
    KxTestRecordingBuilder builder;
    builder.BeginPrimitives(0, 0);
    for (int32_t i = 0; i < 10; ++i) builder.AddTrianglePoint(p[i]);
    builder.BeginPrimitives(0, 0);  // base 10
    for (int32_t i = 10; i < 13; ++i) builder.AddTrianglePoint(p[i]);
    const int32_t notFinite = builder.AddTrianglePoint({0, std::numeric_limits<double>::infinity(), 0});
    EXPECT_EQ(notFinite, -11);
    for (int32_t i : {0, 1, std::numeric_limits<int32_t>::max()}) builder.AddIndexedTriangleVertex(i);
    for (int32_t i : {0, 1, notFinite}) builder.AddIndexedTriangleVertex(i);
    for (int32_t i : {0, 1, 3}) builder.AddIndexedTriangleVertex(i);    // no point 13 exists
    for (int32_t i : {0, 1, -10}) builder.AddIndexedTriangleVertex(i);  // the first block's point 0
    for (int32_t i : {0, 1, 2}) builder.AddIndexedTriangleVertex(i);
    builder.Flush();
    ASSERT_EQ(builder.finished.size(), 1u);
    EXPECT_EQ(builder.finished[0].Labels(p), (Labels{{10, 11, 0}, {10, 11, 12}}));

    // Indexed points: the running numbers of the points given, welded or not.
    KxTestRecordingBuilder running;
    running.SetIndexedPoints(1);
    running.BeginPrimitives(0, 0);
    EXPECT_EQ(running.AddTrianglePoint(p[0]), 0);
    EXPECT_EQ(running.AddTrianglePoint(p[0]), 1);
    EXPECT_EQ(running.AddTrianglePoint(p[1]), 2);
    EXPECT_EQ(running.AddTrianglePoint(p[2]), 3);
    for (int32_t i : {1, 2, 3}) running.AddIndexedTriangleVertex(i);
    running.Flush();
    ASSERT_EQ(running.finished.size(), 1u);
    EXPECT_EQ(running.finished[0].Labels(p), (Labels{{0, 1, 2}}));
}

TEST_F(KxOaGeometryImplTest, ResetRestoresTheSettingsAndDropsOpenMeshes) {
    KxTestRecordingBuilder builder;
    builder.SetCreaseAngle(1);
    builder.SetClosedPieces(0);
    builder.SetWeldTolerance(0.5);
    builder.SetPieceFlags(0x10);
    builder.AppendName(u"wall");
    builder.AppendName(u" 12");
    EXPECT_EQ(std::u16string(builder.GetName().GetData()), u"wall 12");
    builder.BeginPrimitives(KxOaGeometryImpl::eATTR_NORMAL, 0);
    builder.AddTriangleVertex({0, 0, 0});
    builder.AddTriangleVertex({1, 0, 0});
    builder.AddTriangleVertex({0, 1, 0});
    builder.SetTranslation({1, 1, 1});
    builder.Reset();  // the open mesh is dropped, not finished
    EXPECT_TRUE(builder.finished.empty());
    EXPECT_EQ(builder.creaseAngle, 0.5);
    EXPECT_EQ(builder.closedPieces, 1);
    EXPECT_EQ(builder.weldTolerance, 0);
    EXPECT_EQ(builder.pieceFlags, 0);
    EXPECT_EQ(builder.attributeBits, 0);
    EXPECT_EQ(builder.GetTransform().traits, 0u);
    EXPECT_EQ(builder.GetName().GetLength(), 0);
    EXPECT_EQ(builder.GetCreateParametricPrims(), 1);  // the option's default when it is not defined
    builder.Flush();
    EXPECT_TRUE(builder.finished.empty());
}

TEST(KxOaGeometryImplComponent, StartsItsModulesAndDefinesItsOptions) {
    KxUOption::Init();  // kept, so that the options' removal shows
    KxOaGeometryImpl::Initialise();
    KxOaGeometryImpl::Initialise();
    for (const char* name : {"KxOgTriMesh", "KxOgTriMeshAlg", "KxOgLineMeshAlg", "KxOgPointMeshBuilder",
                             "KxOgTriMeshOut", "KxOgLineMeshOut", "KxOgTextBuilder", "KxOgGeometry",
                             "KxOgCurve2d", "KxOgSurface", "KxOgBRepFaceter"}) {
        EXPECT_NE(KxUComponent::Find(name), nullptr) << name;
    }
    int32_t value = 0;
    ASSERT_TRUE(KxUOptionSet::TryGetGlobalInt32("model.performance.split_threshold", &value));
    EXPECT_EQ(value, 500);
    ASSERT_TRUE(KxUOptionSet::TryGetGlobalInt32("model.performance.spatial_split_threshold", &value));
    EXPECT_EQ(value, 1500);
    ASSERT_TRUE(KxUOptionSet::TryGetGlobalInt32("model.performance.merge_threshold", &value));
    EXPECT_EQ(value, 250);
    bool always = true;
    ASSERT_TRUE(KxUOptionSet::TryGetGlobalBool("model.performance.always_use_indexed_tristrips", &always));
    EXPECT_FALSE(always);
    {
        KxOaGeometryImpl builder;
        EXPECT_EQ(builder.splitThreshold, 500);
        EXPECT_EQ(builder.spatialSplitThreshold, 1500);
        EXPECT_EQ(builder.mergeThreshold, 250);
        EXPECT_EQ(builder.alwaysIndexedStrips, 0);
        KxUOptionSet::SetGlobalInt32("model.performance.merge_threshold", 7);
        KxUOptionSet::SetGlobalBool("model.performance.always_use_indexed_tristrips", true);
        builder.Reset();
        EXPECT_EQ(builder.mergeThreshold, 7);
        EXPECT_EQ(builder.alwaysIndexedStrips, 1);
    }
    KxOaGeometryImpl::Terminate();
    EXPECT_TRUE(KxUOptionSet::TryGetGlobalInt32("model.performance.split_threshold", &value));
    KxOaGeometryImpl::Terminate();
    EXPECT_FALSE(KxUOptionSet::TryGetGlobalInt32("model.performance.split_threshold", &value));
    EXPECT_FALSE(KxUOptionSet::TryGetGlobalBool("model.performance.always_use_indexed_tristrips", &always));
    EXPECT_EQ(KxUComponent::Find("KxOaGeometryImpl"), nullptr);
    EXPECT_EQ(KxUComponent::Find("KxOgGeometry"), nullptr);
    EXPECT_EQ(KxUComponent::Find("KxOgTriMeshBuilder"), nullptr);
    KxUOption::Term();
}

}  // namespace geometry_impl_test
