/*
 * Fills small point, line and triangle meshes through the builders and checks what is left in the
 * mesh. A test begins on a mesh, adds entities by position or by index, and calls Finish, after
 * which the live and free lists tell which entities were kept. The fixture brings the builder
 * components up before a mesh or builder exists and down after they are gone. The component test
 * stands outside the fixture, because it checks the initialisation counts themselves.
 */
#include "geometry/mesh_builder.h"

#include <gtest/gtest.h>

#include <limits>

#include "geometry/entity_mesh_testing.h"
#include "geometry/line_point_mesh.h"
#include "geometry/tri_mesh.h"
#include "runtime/component.h"

namespace mesh_builder_test {

using V = std::vector<int32_t>;

// The builders' vectors live in the engine allocator, which their components set up.
class KxOgMeshBuilderTest : public ::testing::Test {
protected:
    void SetUp() override {
        KxOgTriMeshBuilder::Init();
        KxOgLineMeshBuilder::Init();
        KxOgPointMeshBuilder::Init();
    }
    void TearDown() override {
        KxOgPointMeshBuilder::Term();
        KxOgLineMeshBuilder::Term();
        KxOgTriMeshBuilder::Term();
    }
};

// Walks the free list, which uses the same entity links as the live list, so NextLive serves for
// both. The size test ends a looping list after one entry more than there are entities: with 6
// entities a loop gives 7 entries, and the comparison fails instead of hanging.
V FreeList(const KxOgEntityMesh& mesh) {
    V freed;
    for (int32_t e = mesh.freeHead; e != -1 && freed.size() <= size_t(mesh.GetEntityCount());
         e = mesh.NextLive(e))
        freed.push_back(e);
    return freed;
}

TEST_F(KxOgMeshBuilderTest, SamePositionTwiceIsOnePointAndIndexedModeRecordsBoth) {
    for (bool indexed : {false, true}) {
        KxOgPointMesh mesh;
        KxOgPointMeshBuilder builder(indexed, 0);
        builder.Begin(&mesh, 0);
        // A requested capacity of 0 still gives room for 1024 points.
        EXPECT_EQ(mesh.points.count, 1024);
        builder.AddPoint({1, 2, 3});
        builder.EndEntity();
        builder.AddPoint({1, 2, 3});
        builder.EndEntity();
        EXPECT_EQ(mesh.cornerPoints.As<int32_t>()[0], 0);
        EXPECT_EQ(mesh.cornerPoints.As<int32_t>()[1], 0);
        EXPECT_EQ(builder.pointRemap.GetLength(), indexed ? 2 : 0);
        // Indexed mode counts the points given, 2 here, and the other mode the distinct ones.
        // Index 1 therefore maps through the record to point 0 in indexed mode, and index 2 is
        // past the record's end.
        EXPECT_EQ(builder.GetPointCount(), indexed ? 2 : 1);
        EXPECT_EQ(builder.MapPointIndex(1), indexed ? 0 : 1);
        EXPECT_EQ(builder.MapPointIndex(2), indexed ? -1 : 2);
        builder.Finish(true);
        EXPECT_EQ(builder.mesh, nullptr);
        EXPECT_EQ(mesh.points.count, 1);
        EXPECT_EQ(mesh.GetEntityCount(), 2);
        EXPECT_EQ(mesh.liveCount, 2);
    }
}

TEST_F(KxOgMeshBuilderTest, BadPointsEndOnTheFreeList) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (bool indexed : {false, true}) {
        KxOgLineMesh mesh;
        KxOgLineMeshBuilder builder(indexed, 0);
        builder.Begin(&mesh, 4);
        builder.AddSegment({0, 0, 0}, {1, 0, 0});           // 0 kept
        builder.AddSegment({nan, 0, 0}, {1, 0, 0});         // 1 non-finite
        builder.AddSegment({0, inf, 0}, {1, 0, 0});         // 2 non-finite
        // In indexed mode six points have been given so far, so 7 is out of range and becomes -1;
        // otherwise 7 is kept as a point number and lies beyond the mesh's 3 points.
        builder.AddSegment(0, 7);                           // 3 beyond every point
        builder.AddSegment(-1, 1);                          // 4 negative
        builder.AddSegment({1, 0, 0}, {1, 1e308, -1e308});  // 5 kept
        builder.Finish(false);
        EXPECT_EQ(KxOgTestLiveList(mesh), (V{5, 0}));
        EXPECT_EQ(FreeList(mesh), (V{4, 3, 2, 1}));
        EXPECT_EQ(mesh.GetPointCount(), 3);
        EXPECT_EQ(mesh.points.As<KxLVec3f>()[2].y, 1e308);
    }
}

TEST_F(KxOgMeshBuilderTest, CornerAttributesGrowWithTheCorners) {
    KxOgTriMesh mesh;
    KxOgTriMeshBuilder builder(false, 0);
    builder.Begin(&mesh, 0);
    builder.AddTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    builder.SetTriangleColours(0x11, 0x22, 0x33);
    builder.SetTriangleNormals({0, 0, 1}, {0, 0, 1}, {0, 0, 1});
    builder.SetTriangleTexCoords({0, 0}, {1, 0}, {0, 1});
    // A reference to the mesh's own array record, so the checks below see its count and data after
    // the growth.
    const KxOgArrayRef& colours = mesh.attributes[KxOgEntityMesh::eATTR_COLOUR];
    EXPECT_EQ(colours.count, 1024);  // the corner capacity
    // Triangle 0 exists already, so 700 triangles make 2100 corners and the capacity doubles
    // twice, from 1024 through 2048 to 4096.
    for (int32_t t = 1; t < 700; ++t)
        builder.AddTriangle({double(t), 0, 0}, {double(t), 1, 0}, {double(t), 0, 1});
    builder.SetTriangleColours(0x44, 0x55, 0x66);
    EXPECT_EQ(mesh.cornerPoints.count, 4096);
    for (int32_t slot :
         {KxOgEntityMesh::eATTR_COLOUR, KxOgEntityMesh::eATTR_NORMAL, KxOgEntityMesh::eATTR_TEXCOORD})
        EXPECT_EQ(mesh.attributes[slot].count, mesh.cornerPoints.count) << slot;
    EXPECT_EQ(colours.As<uint32_t>()[2], 0x33u);
    EXPECT_EQ(colours.As<uint32_t>()[2099], 0x66u);
    // Corner 100 belongs to triangle 33, which was given no colour, so it must read as zero.
    EXPECT_EQ(colours.As<uint32_t>()[100], 0u);
    EXPECT_EQ(mesh.attributes[KxOgEntityMesh::eATTR_TEXCOORD].As<KxLVec2f>()[1].x, 1);

    builder.Finish(false);
    EXPECT_EQ(mesh.cornerPoints.count, 2100);
    EXPECT_EQ(colours.count, 2100);
    EXPECT_EQ(mesh.GetEntityCount(), 700);
    EXPECT_EQ(mesh.liveCount, 700);
}

TEST_F(KxOgMeshBuilderTest, BeginningAgainOnAFinishedMeshGivesOneVisitPerLiveEntity) {
    KxOgTriMesh mesh;
    KxOgTriMeshBuilder builder(true, 0.001);
    // The second round starts on a mesh that still holds the first round's links and counts;
    // leftovers would show up as extra visits.
    for (int32_t round = 0; round < 2; ++round) {
        builder.Begin(&mesh, 0);
        builder.AddPoint({0, 0, 0});
        builder.AddPoint({1, 0, 0});
        builder.AddPoint({0, 1, 0});
        builder.AddPoint({0, 0, 1});
        builder.EndEntity();  // of the last three corners: points 1, 2 and 3
        builder.AddTriangle(0, 1, 2);
        builder.AddTriangle(0, 0, 1);  // a point twice
        builder.Finish(true);
        EXPECT_EQ(KxOgTestLiveList(mesh), (V{1, 0})) << round;
        EXPECT_EQ(FreeList(mesh), (V{2})) << round;
        EXPECT_EQ(mesh.liveCount, 2);
    }
    // Building once more must replace the lists, not add to them.
    mesh.BuildTopology();
    EXPECT_EQ(KxOgTestLiveList(mesh), (V{1, 0}));
}

TEST_F(KxOgMeshBuilderTest, AnEmptyFillLeavesAnEmptyMeshWithoutStaleLists) {
    KxOgLineMesh mesh;
    KxOgLineMeshBuilder builder(false, 0);
    builder.Begin(&mesh, 0);
    builder.AddSegment({0, 0, 0}, {1, 0, 0});
    builder.Finish(true);
    ASSERT_EQ(mesh.liveCount, 1);
    builder.Begin(&mesh, 0);
    builder.Finish(true);
    EXPECT_EQ(mesh.liveHead, -1);
    EXPECT_EQ(mesh.liveCount, 0);
    EXPECT_EQ(mesh.GetEntityCount(), 0);
}

TEST(KxOgMeshBuilderComponentTest, ComponentsInitialiseTheirDependencies) {
    KxOgTriMeshBuilder::Init();
    KxOgLineMeshBuilder::Init();
    KxOgPointMeshBuilder::Init();
    KxOgTextBuilder::Init();
    // Four components were initialised, but the count is three: the text builder does not bring up
    // the base builder.
    EXPECT_EQ(KxOgEntityMeshBuilder::IsInitialised(), 3);
    EXPECT_EQ(KxOgTriMesh::IsInitialised(), 1);
    EXPECT_EQ(KxOgEntityMesh::IsInitialised(), 4);
    for (const char* name : {"KxOgEntityMeshBuilder", "KxOgTriMeshBuilder", "KxOgLineMeshBuilder",
                             "KxOgPointMeshBuilder", "KxOgTextBuilder"})
        EXPECT_NE(KxUComponent::Find(name), nullptr) << name;
    KxOgTextBuilder::Term();
    KxOgPointMeshBuilder::Term();
    KxOgLineMeshBuilder::Term();
    KxOgTriMeshBuilder::Term();
    EXPECT_EQ(KxOgEntityMesh::IsInitialised(), 0);
    EXPECT_EQ(KxUComponent::Find("KxOgEntityMeshBuilder"), nullptr);
}

}  // namespace mesh_builder_test
