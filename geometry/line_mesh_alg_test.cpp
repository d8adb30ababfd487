/*
 * Checks the line and point algorithms on small meshes whose results can be worked out by hand.
 * Most meshes come from a builder, which makes entity i out of the i-th item added and puts the
 * newest entity at the head of the live list; the expected lists rely on both. Meshes with NaN or
 * infinite coordinates are filled directly and need BuildTopology before an algorithm runs. Each
 * test then wraps the mesh in a context, runs one algorithm and reads the result from the live
 * list, the incidence lists or the attribute arrays.
 */
#include "geometry/line_mesh_alg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <limits>

#include "geometry/entity_mesh_testing.h"
#include "geometry/line_point_mesh.h"
#include "geometry/mesh_builder.h"
#include "runtime/component.h"

namespace line_mesh_alg_test {

using V = std::vector<int32_t>;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
// The plane z = 0 facing +z, so for finite points the signed distance is simply the z coordinate.
const KxLPlane3f kZ0 = {{0, 0, 1}, 0};

// One segment as the builder takes it; colours 0 on both ends mean "no colours".
struct Segment {
    KxLVec3f a, b;
    uint32_t colourA = 0, colourB = 0;
};

// Keeps the algorithm and builder components initialised around each test and holds the shared
// helpers.
class KxOgLineMeshAlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        KxOgLineMeshAlg::Init();
        KxOgPointMeshAlg::Init();
        KxOgLineMeshBuilder::Init();
        KxOgPointMeshBuilder::Init();
    }
    // Releases in the reverse order of SetUp.
    void TearDown() override {
        KxOgPointMeshBuilder::Term();
        KxOgLineMeshBuilder::Term();
        KxOgPointMeshAlg::Term();
        KxOgLineMeshAlg::Term();
    }

    // Segment i becomes entity i with corners 2i and 2i + 1, and the last segment ends up at the
    // head of the live list.
    static void Build(KxOgLineMesh* mesh, const std::vector<Segment>& segments) {
        KxOgLineMeshBuilder builder(false, 0);
        builder.Begin(mesh, 0);
        for (const Segment& s : segments) {
            builder.AddSegment(s.a, s.b);
            // Colours are set only when at least one is nonzero, so a mesh built from plain
            // segments has no colour keys to compare.
            if (s.colourA || s.colourB) builder.SetSegmentColours(s.colourA, s.colourB);
        }
        builder.Finish(true);
    }
    static V Sorted(V v) {
        std::sort(v.begin(), v.end());
        return v;
    }
    // Copies the group numbers in entity order, whatever the order of the live list.
    static V Groups(const KxOgEntityMesh& mesh) {
        const KxOgArrayRef& groups = mesh.attributes[KxOgEntityMesh::eATTR_GROUP];
        return V(groups.As<int32_t>(), groups.As<int32_t>() + groups.count);
    }
};

// The live list runs from the newest segment to the oldest. With two equal segments, 1 is met
// first, finds 0 and is removed, so 0 stays; with three copies, 2 and then 1 go the same way.
// Where nothing matches, the list stays {1, 0}.
TEST_F(KxOgLineMeshAlgTest, RemoveDuplicatesKeepsTheLastOfEqualSegments) {
    const KxLVec3f p = {0, 0, 0}, q = {1, 2, 3}, r = {5, 0, 0};
    struct Case {
        const char* name;
        std::vector<Segment> segments;
        V live;
    } cases[] = {
        {"opposite directions", {{p, q}, {q, p}}, {0}},
        {"different corner colours", {{p, q, 1, 2}, {q, p, 1, 2}}, {1, 0}},
        {"colours that follow the points", {{p, q, 1, 2}, {q, p, 2, 1}}, {0}},
        {"three copies", {{p, q}, {p, q}, {q, p}}, {0}},
        {"one shared point only", {{p, q}, {q, r}}, {1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxOgLineMesh mesh;
        Build(&mesh, c.segments);
        KxOgMeshAlgContext context(&mesh);
        KxOgLineMeshAlg::RemoveDuplicates(&context);
        EXPECT_EQ(KxOgTestLiveList(mesh), c.live);
        // The count has to follow the removals, not just the links.
        EXPECT_EQ(mesh.liveCount, int32_t(c.live.size()));
        // The removed segments left the incidence lists too.
        for (int32_t point = 0; point < mesh.GetPointCount(); ++point)
            for (KxOgIncidenceIterator it(&mesh, point); it.Get() != -1; it.Next())
                EXPECT_NE(std::find(c.live.begin(), c.live.end(), it.Get()), c.live.end());
    }
}

// Each case lists the expected group beside its ends. For z = 3 and -1, three quarters of the
// length are in front, so group 0; for 1 and -3 only one quarter is, so group 1. Ties such as
// 1e308 and -1e308 go to group 1. The last case is very long in y, but only the distances 1 and
// -0.5 count.
TEST_F(KxOgLineMeshAlgTest, SplitByPlaneGivesEachSegmentTheSideWithMoreOfItsLength) {
    struct Case {
        KxLVec3f a, b;
        int32_t group;
    } cases[] = {
        {{0, 0, 1}, {0, 0, -1}, 1},  // half on each side
        {{0, 0, 0}, {1, 0, 0}, 0},   // in the plane
        {{1, 1, 1}, {1, 2, 2}, 0},
        {{2, 0, -1}, {2, 0, -2}, 1},
        {{3, 0, 0}, {3, 0, 4}, 0},
        {{4, 0, 0}, {4, 0, -4}, 1},  // all its length below
        {{5, 0, 3}, {5, 0, -1}, 0},
        {{6, 0, 1}, {6, 0, -3}, 1},
        {{7, 0, -1e-300}, {7, 1, 1e-300}, 1},
        {{8, 0, -1e300}, {8, 0, 1e200}, 1},  // far beyond where squared lengths overflow
        {{9, 0, -1e200}, {9, 0, 1e300}, 0},
        {{10, 0, 1e308}, {10, 0, -1e308}, 1},
        {{11, -1e308, 1}, {11, 1e308, -0.5}, 0},
    };
    KxOgLineMesh mesh;
    KxOgLineMeshBuilder builder(false, 0);
    builder.Begin(&mesh, 0);
    for (const Case& c : cases) builder.AddSegment(c.a, c.b);
    builder.Finish(true);
    // No segment may be dropped while building, or the comparison of groups by entity number below
    // would shift.
    ASSERT_EQ(mesh.liveCount, int32_t(std::size(cases)));
    KxOgMeshAlgContext context(&mesh);
    const int32_t front = KxOgLineMeshAlg::SplitByPlane(&context, kZ0);
    EXPECT_EQ(mesh.groupCount, 2);
    V expected;
    // Entity i is case i, so the expected groups can be listed in case order.
    for (const Case& c : cases) expected.push_back(c.group);
    EXPECT_EQ(Groups(mesh), expected);
    // The return value is the number of segments in group 0.
    EXPECT_EQ(front, int32_t(std::count(expected.begin(), expected.end(), 0)));
}

TEST_F(KxOgLineMeshAlgTest, SplitByPlaneSendsNaNDistancesToGroupOne) {
    // Filled directly: a builder never lets a non-finite position reach a point.
    KxOgLineMesh mesh;
    // The corner list makes the segments (0, 1), (2, 3) and (1, 3). Only the first two touch a
    // non-finite point, so the third acts as the control.
    KxOgTestFillMesh(&mesh, {{kNaN, 0, 1}, {0, 0, 1}, {0, kInf, 0}, {0, 0, 2}}, {0, 1, 2, 3, 1, 3});
    mesh.BuildTopology();
    // All three stay: their corner numbers are in range and their points differ.
    ASSERT_EQ(mesh.liveCount, 3);
    KxOgMeshAlgContext context(&mesh);
    // 0 times NaN or infinity is NaN as well.
    EXPECT_EQ(KxOgLineMeshAlg::SplitByPlane(&context, {{1, 0, 0}, 0}), 1);
    EXPECT_EQ(Groups(mesh), (V{1, 1, 0}));
    // Along y the infinite coordinate gives an infinite distance, not NaN, so segment 1 is in
    // front. Segment 0 still has a NaN end, from 0 times its NaN x.
    EXPECT_EQ(KxOgLineMeshAlg::SplitByPlane(&context, {{0, 1, 0}, 0}), 2);
    EXPECT_EQ(Groups(mesh), (V{1, 0, 0}));
    // A NaN plane offset makes each distance NaN, so group 0 is empty and the answer is 0.
    EXPECT_EQ(KxOgLineMeshAlg::SplitByPlane(&context, {{0, 0, 1}, kNaN}), 0);
    EXPECT_EQ(Groups(mesh), (V{1, 1, 1}));
}

// Two chains must get two numbers and end up as two unbroken runs on the live list. Segment 1
// points against its neighbours, and the colours differ at a joint, because neither may matter for
// being connected.
TEST_F(KxOgLineMeshAlgTest, GroupConnectedNumbersSeparateChains) {
    KxOgLineMesh mesh;
    // Chain 0-1-2 (with colours that differ where its segments meet) and chain 3-4, apart.
    Build(&mesh, {{{0, 0, 0}, {1, 0, 0}, 1, 2},
                  {{2, 0, 0}, {1, 0, 0}, 3, 4},
                  {{2, 0, 0}, {3, 1, 0}},
                  {{0, 5, 0}, {1, 5, 0}},
                  {{1, 5, 0}, {2, 6, 0}}});
    KxOgMeshAlgContext context(&mesh);
    KxOgLineMeshAlg::GroupConnected(&context);
    // The live list starts as 4, 3, 2, 1, 0. Seed 4 collects 3 through their common point as group
    // 0; the head is then 2, which collects 1 and 0 as group 1.
    EXPECT_EQ(mesh.groupCount, 2);
    // The search starts at the live head, 4: its chain is group 0.
    EXPECT_EQ(Groups(mesh), (V{1, 1, 1, 0, 0}));
    EXPECT_EQ(mesh.liveCount, 5);
    const V live = KxOgTestLiveList(mesh);
    ASSERT_EQ(Sorted(live), (V{0, 1, 2, 3, 4}));
    // Group by group, the last found first, each group's seed at its end.
    EXPECT_EQ(Sorted(V(live.begin(), live.begin() + 3)), (V{0, 1, 2}));
    // Segments 2 and 4 were the seeds, so each is the tail of its group's run.
    EXPECT_EQ(live[2], 2);
    EXPECT_EQ(live[4], 4);
    // The list runs both ways.
    const int32_t* links = mesh.entityLinks.As<int32_t>();
    // Each entity has two links; the odd one names the entity before it and is -1 at the head.
    EXPECT_EQ(links[2 * live[0] + 1], -1);
    for (size_t i = 1; i < live.size(); ++i) EXPECT_EQ(links[2 * live[i] + 1], live[i - 1]);
}

// With no live segment the search loop does not run, yet the group array must still exist so that
// callers can read it.
TEST_F(KxOgLineMeshAlgTest, GroupConnectedOnAnEmptyMeshFindsNoGroup) {
    KxOgLineMesh mesh;
    Build(&mesh, {});
    KxOgMeshAlgContext context(&mesh);
    KxOgLineMeshAlg::GroupConnected(&context);
    EXPECT_EQ(mesh.groupCount, 0);
    EXPECT_EQ(mesh.liveHead, -1);
    EXPECT_TRUE(mesh.attributes[KxOgEntityMesh::eATTR_GROUP].IsPresent());
}

// Corner 1 ends the first segment and corner 2 starts the second, at the same point. Four corners
// need three numbers when these two agree in their keys and four when they do not.
TEST_F(KxOgLineMeshAlgTest, NumberVerticesSharesNumbersAtJointsWithEqualKeys) {
    struct Case {
        const char* name;
        std::vector<Segment> segments;
        int32_t count;
        bool jointShared;
    } cases[] = {
        {"no keys", {{{0, 0, 0}, {1, 0, 0}}, {{1, 0, 0}, {2, 0, 0}}}, 3, true},
        {"equal colours", {{{0, 0, 0}, {1, 0, 0}, 5, 6}, {{1, 0, 0}, {2, 0, 0}, 6, 7}}, 3, true},
        {"different colours", {{{0, 0, 0}, {1, 0, 0}, 5, 6}, {{1, 0, 0}, {2, 0, 0}, 8, 7}}, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxOgLineMesh mesh;
        Build(&mesh, c.segments);
        KxOgMeshAlgContext context(&mesh);
        KxOgLineMeshAlg::NumberVertices(&context);
        const KxOgArrayRef& ids = mesh.attributes[KxOgEntityMesh::eATTR_VERTEX_ID];
        ASSERT_EQ(ids.count, 4);
        EXPECT_EQ(mesh.vertexIdCount, c.count);
        EXPECT_EQ(ids.As<int32_t>()[1] == ids.As<int32_t>()[2], c.jointShared);
        // No corner of a live segment may be left at -1.
        for (int32_t corner = 0; corner < 4; ++corner) EXPECT_GE(ids.As<int32_t>()[corner], 0);
    }
}

// The first segment joins a point to itself and is not kept, so its corners 0 and 1 stay at -1.
TEST_F(KxOgLineMeshAlgTest, NumberVerticesLeavesDroppedCornersUnnumbered) {
    KxOgLineMesh mesh;
    Build(&mesh, {{{0, 0, 0}, {0, 0, 0}}, {{0, 0, 0}, {1, 0, 0}}});
    KxOgMeshAlgContext context(&mesh);
    KxOgLineMeshAlg::NumberVertices(&context);
    const int32_t* id = mesh.attributes[KxOgEntityMesh::eATTR_VERTEX_ID].As<int32_t>();
    EXPECT_EQ((V{id[0], id[1]}), (V{-1, -1}));
    // Only the two corners of the second segment are numbered.
    EXPECT_EQ(mesh.vertexIdCount, 2);

    // An empty mesh gets the attribute too, with no numbers given out.
    KxOgLineMesh empty;
    Build(&empty, {});
    KxOgMeshAlgContext none(&empty);
    KxOgLineMeshAlg::NumberVertices(&none);
    EXPECT_EQ(empty.vertexIdCount, 0);
    EXPECT_TRUE(empty.attributes[KxOgEntityMesh::eATTR_VERTEX_ID].IsPresent());
}

// Four entities share point 0 and the live list visits them as 3, 2, 1, 0. With colours 1, 2, 1,
// 1, entity 3 removes 2 and 0, which have its colour, and 1 stays alone with colour 2.
TEST_F(KxOgLineMeshAlgTest, PointRemoveDuplicatesKeepsTheFirstOfEqualPoints) {
    struct Case {
        const char* name;
        std::vector<uint32_t> colours;  // empty: none
        V live;
    } cases[] = {
        {"no keys", {}, {3}},
        {"colours", {1, 2, 1, 1}, {3, 1}},
        {"all different", {1, 2, 3, 4}, {3, 2, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxOgPointMesh mesh;
        KxOgPointMeshBuilder builder(false, 0);
        builder.Begin(&mesh, 0);
        for (size_t i = 0; i < 4; ++i) {
            builder.AddPoint({1, 1, 1});
            builder.EndEntity();
            if (!c.colours.empty()) builder.SetCornerColour(c.colours[i], -1);
        }
        builder.AddPoint({2, 2, 2});  // another point stays alone
        builder.EndEntity();
        builder.Finish(true);
        KxOgMeshAlgContext context(&mesh);
        KxOgPointMeshAlg::RemoveDuplicates(&context);
        V live = c.live;
        // Entity 4, at its own point, was added last, so it heads the live list in each case.
        live.insert(live.begin(), 4);
        EXPECT_EQ(KxOgTestLiveList(mesh), live);
        V incident;
        // The incidence list of the shared point must hold just the survivors, in the same
        // newest-first order.
        for (KxOgIncidenceIterator it(&mesh, 0); it.Get() != -1; it.Next()) incident.push_back(it.Get());
        EXPECT_EQ(incident, c.live);
    }
}

// Each entity has one corner, so entity i is point i and the groups can be read off the point
// list.
TEST_F(KxOgLineMeshAlgTest, PointSplitByPlaneKeepsTheFrontAndThePlane) {
    KxOgPointMesh mesh;
    KxOgTestFillMesh(&mesh,
                     {{0, 0, 1},
                      {0, 0, 0},
                      {0, 0, -1},
                      {kNaN, 0, 0},
                      {0, 0, kNaN},
                      {kInf, 0, 0},
                      {0, 0, 1e308},
                      {0, 0, -1e308},
                      {0, 0, kInf}},
                     {0, 1, 2, 3, 4, 5, 6, 7, 8});
    mesh.BuildTopology();
    KxOgMeshAlgContext context(&mesh);
    // In front are z = 1, 0, 1e308 and infinity. An infinite z stays infinite along the normal,
    // while an infinite x is multiplied by 0 and becomes NaN.
    EXPECT_EQ(KxOgPointMeshAlg::SplitByPlane(&context, kZ0), 4);
    EXPECT_EQ(mesh.groupCount, 2);
    // 0 times NaN or infinity is NaN: group 1.
    EXPECT_EQ(Groups(mesh), (V{0, 0, 1, 1, 1, 1, 0, 1, 0}));
}

// Runs outside the fixture, whose own Init calls would hide whether these ones reach the mesh
// kinds.
TEST(KxOgLineMeshAlgComponentTest, AlgorithmsInitialiseTheirMeshKinds) {
    KxOgLineMeshAlg::Init();
    KxOgPointMeshAlg::Init();
    EXPECT_EQ(KxOgLineMesh::IsInitialised(), 1);
    EXPECT_EQ(KxOgPointMesh::IsInitialised(), 1);
    EXPECT_NE(KxUComponent::Find("KxOgLineMeshAlg"), nullptr);
    EXPECT_NE(KxUComponent::Find("KxOgPointMeshAlg"), nullptr);
    KxOgPointMeshAlg::Term();
    KxOgLineMeshAlg::Term();
    EXPECT_EQ(KxOgLineMesh::IsInitialised(), 0);
    EXPECT_EQ(KxOgPointMesh::IsInitialised(), 0);
    // The base mesh component must be released as well once both kinds are gone.
    EXPECT_EQ(KxOgEntityMesh::IsInitialised(), 0);
    EXPECT_EQ(KxUComponent::Find("KxOgLineMeshAlg"), nullptr);
}

}  // namespace line_mesh_alg_test
