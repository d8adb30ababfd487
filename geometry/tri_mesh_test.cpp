/*
 * Checks the triangle mesh's topology through small meshes whose expected lists can be worked out
 * by hand. Most cases write points and corner indices straight into a mesh and build its topology,
 * which links the usable triangles into a live list and into one incidence list per point. The
 * edge iterator, fan walker, flips and removals are then checked against those lists. The group
 * cases attach group numbers and collect the mesh that each callback receives, so that it can be
 * inspected after the split has finished.
 */
#include "geometry/tri_mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "geometry/entity_mesh_testing.h"
#include "runtime/component.h"

namespace tri_mesh_test {

using V = std::vector<int32_t>;

// A tetrahedron with every face running counter-clockwise seen from outside.
void FillTetrahedron(KxOgTriMesh* mesh) {
    // Each edge is run once in each direction, as a closed manifold needs: edge 1-2 goes 2 to 1 in
    // triangle 0 and 1 to 2 in triangle 2.
    KxOgTestFillMesh(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                     {0, 2, 1, 0, 1, 3, 1, 2, 3, 0, 3, 2});
    mesh->BuildTopology();
}

TEST(KxOgTriMeshTest, ResetConfiguresTheTriangleSlots) {
    // Nothing is filled or built, so construction alone has to configure the slots.
    KxOgTriMesh mesh;
    EXPECT_EQ(mesh.cornersPerEntity, 3);
    EXPECT_EQ(mesh.incidenceLinks.elementSize, 12);
    EXPECT_EQ(mesh.incidenceHeads.flags, uint32_t(KxOgArrayRef::eBIND_POINT));
    EXPECT_EQ(mesh.attributes[KxOgEntityMesh::eATTR_FACE_NORMAL].elementSize, 24);
    EXPECT_EQ(mesh.attributes[3].elementSize, 12);
    EXPECT_EQ(mesh.attributes[4].flags, uint32_t(KxOgArrayRef::eBIND_ENTITY));
}

TEST(KxOgTriMeshTest, BuildTopologyDropsDegenerateAndOutOfRangeTriangles) {
    KxOgTriMesh mesh;
    // 0 fine, 1 two points at the same place, 2 point -1, 3 point count, 4 a point twice, 5 fine.
    KxOgTestFillMesh(&mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}},
                     {0, 1, 2, 0, 1, 3, 0, -1, 2, 0, 4, 2, 0, 0, 2, 2, 1, 0});
    mesh.BuildTopology();
    // Triangles are linked in ascending order, each at the head, so the live list runs from the
    // highest number down.
    EXPECT_EQ(KxOgTestLiveList(mesh), (V{5, 0}));
    EXPECT_EQ(mesh.liveCount, 2);
    std::vector<int32_t> freed;
    // The free list is chained through the same links as the live list, so NextLive walks it too
    // and a triangle can be in only one of them.
    for (int32_t e = mesh.freeHead; e != -1; e = mesh.NextLive(e)) freed.push_back(e);
    EXPECT_EQ(freed, (V{4, 3, 2, 1}));
    // Each incidence list from the most recently linked triangle back.
    KxOgIncidenceIterator it(&mesh, 0);
    EXPECT_EQ(it.Get(), 5);
    EXPECT_EQ(it.Next(), 0);
    EXPECT_EQ(it.Next(), -1);
    // Only triangle 1 names point 3, and it was dropped, so a rejected triangle must not enter any
    // incidence list.
    EXPECT_EQ(mesh.FirstIncident(3), -1);
}

TEST(KxOgTriMeshTest, BuildingTwiceVisitsEveryLiveTriangleOnce) {
    KxOgTriMesh mesh;
    FillTetrahedron(&mesh);
    // FillTetrahedron has already built the topology. A second build that kept the old lists would
    // link triangles twice or count eight.
    mesh.BuildTopology();
    EXPECT_EQ(KxOgTestLiveList(mesh), (V{3, 2, 1, 0}));
    EXPECT_EQ(mesh.liveCount, 4);
    EXPECT_TRUE(mesh.IsClosedManifold());
}

TEST(KxOgTriMeshTest, ClosedManifoldCases) {
    KxOgTriMesh tetrahedron;
    FillTetrahedron(&tetrahedron);
    EXPECT_TRUE(tetrahedron.IsClosedManifold());
    // The flipped triangle still shares its three edges but now runs them the same way as its
    // neighbours, so matching orientation is part of the test.
    tetrahedron.Flip(2);
    EXPECT_FALSE(tetrahedron.IsClosedManifold());
    tetrahedron.Flip(2);
    EXPECT_TRUE(tetrahedron.IsClosedManifold());

    KxOgTriMesh single;
    KxOgTestFillMesh(&single, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
    single.BuildTopology();
    EXPECT_FALSE(single.IsClosedManifold());
    EXPECT_DOUBLE_EQ(single.GetArea(), 0.5);

    KxOgTriMesh empty;
    empty.BuildTopology();
    // With no edge to lack a partner, an empty mesh counts as closed.
    EXPECT_TRUE(empty.IsClosedManifold());
    EXPECT_EQ(empty.GetArea(), 0);
}

TEST(KxOgTriMeshTest, FlipKeepsTheIncidenceConsistent) {
    KxOgTriMesh mesh;
    FillTetrahedron(&mesh);
    // The flip swaps corners 0 and 2 and turns (0, 2, 1) into (1, 2, 0). The incidence links must
    // follow their points, or a later removal would follow the wrong list.
    mesh.Flip(0);
    EXPECT_EQ(mesh.PointOf(0, 0), 1);
    EXPECT_EQ(mesh.PointOf(0, 2), 0);
    // Unlinking by the swapped positions finds the triangle in each list.
    mesh.RemoveTriangle(0);
    for (int32_t p = 0; p < 3; ++p)
        for (KxOgIncidenceIterator it(&mesh, p); it.Get() != -1; it.Next()) EXPECT_NE(it.Get(), 0);
    EXPECT_EQ(mesh.liveCount, 3);
    EXPECT_EQ(KxOgTestLiveList(mesh), (V{3, 2, 1}));
}

TEST(KxOgTriMeshTest, EdgeQueries) {
    // Edge j joins corners j and (j + 1) % 3, so corners 2 and 0 give edge 2 in either order.
    // Equal or out-of-range corners give -1.
    struct EdgeCase {
        int32_t i, j, edge;
    } cases[] = {{0, 1, 0}, {1, 0, 0}, {1, 2, 1}, {2, 1, 1}, {0, 2, 2}, {2, 0, 2}, {0, 0, -1}, {3, 1, -1}};
    for (const EdgeCase& c : cases) EXPECT_EQ(KxOgTriMesh::EdgeIndex(c.i, c.j), c.edge) << c.i << c.j;

    KxOgTriMesh mesh;
    FillTetrahedron(&mesh);
    // Edge 0-1 is used by triangles 0 (1 -> 0) and 1 (0 -> 1).
    EXPECT_NE(mesh.FindTriangleWithEdge(0, 1), -1);
    // The iterator also reports the triangle it starts from, so a caller looking for neighbours
    // has to skip it.
    KxOgTriEdgeIterator edges(&mesh, 1, 0);
    std::vector<int32_t> seen;
    for (; edges.Get() != -1; edges.Next()) seen.push_back(edges.Get());
    EXPECT_EQ(seen, (V{1, 0}));
    EXPECT_TRUE(mesh.HasOppositeNeighbour(1, 0, 0));
    EXPECT_FALSE(mesh.HasOppositeNeighbour(1, 0, 1));
    EXPECT_FALSE(mesh.HasOppositeNeighbour(1, 0, 2));

    // Around point 0 in triangle 1 (0, 1, 3): across 0-1 lies 0, across 3-0 lies 3.
    KxOgTriFanWalker next(&mesh, 1, 0);
    EXPECT_EQ(next.WalkNext(), 0);
    KxOgTriFanWalker previous(&mesh, 1, 0);
    EXPECT_EQ(previous.WalkPrevious(), 3);
}

// The edge queries answer what walking the first point's whole list answers, from either end of
// the edge, also after flips and removals: on a crowded fan centre and on a book of pages.
TEST(KxOgTriMeshTest, EdgeQueriesFromEitherListAgreeWithTheFirstPointsList) {
    KxOgTriMesh mesh;
    // A fan of 6 around point 0 (rim 1..6, closed), and 3 extra triangles on edge 0-1.
    KxOgTestFillMesh(&mesh,
                     {{0, 0, 0},
                      {1, 0, 0},
                      {0.5, 0.8, 0},
                      {-0.5, 0.8, 0},
                      {-1, 0, 0},
                      {-0.5, -0.8, 0},
                      {0.5, -0.8, 0},
                      {0, 0, 1},
                      {0, 0, 2},
                      {0, 0, 3}},
                     {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 5, 0, 5, 6, 0, 6, 1, 1, 0, 7, 0, 1, 8, 1, 0, 9});
    mesh.BuildTopology();
    // Triangle 3 becomes (5, 4, 0), which moves point 0 from corner 0 to corner 2, so its list now
    // passes through different corner positions.
    mesh.Flip(3);
    mesh.RemoveTriangle(7);
    // The reference answer: the first triangle on a's list, from itself included, that also uses
    // b. To continue, the caller passes the triangle after the last hit, or the same one would
    // come back.
    const auto plain = [&](int32_t from, int32_t a, int32_t b) {
        for (int32_t t = from; t != -1; t = mesh.NextIncident(t, a))
            if (mesh.FindCorner(t, b) != -1) return t;
        return -1;
    };
    for (int32_t a = 0; a < 10; ++a) {
        for (int32_t b = 0; b < 10; ++b) {
            if (a == b) continue;
            SCOPED_TRACE(testing::Message() << a << "-" << b);
            V expected, found;
            for (int32_t t = plain(mesh.FirstIncident(a), a, b); t != -1;
                 t = plain(mesh.NextIncident(t, a), a, b))
                expected.push_back(t);
            for (int32_t t = mesh.FindTriangleWithEdge(a, b); t != -1; t = mesh.NextTriangleWithEdge(t, a, b))
                found.push_back(t);
            // The order must match as well. Edge 0-1 gives 8, 6, 5, 0, although point 0 has eight
            // live triangles and point 1 only four.
            EXPECT_EQ(found, expected);
        }
    }
    // From a triangle that does not use b, the next one along a's list that does.
    EXPECT_EQ(mesh.FindCorner(4, 1), -1);
    // Triangles 8, 6 and 5 come before 4 on point 0's list, and 3, 2 and 1 do not use point 1, so
    // the answer is triangle 0.
    EXPECT_EQ(mesh.NextTriangleWithEdge(4, 0, 1), plain(mesh.NextIncident(4, 0), 0, 1));
    EXPECT_NE(mesh.NextTriangleWithEdge(4, 0, 1), -1);
}

TEST(KxOgTriMeshTest, FanWalkStopsAtBordersAndAtEdgesOfThreeTriangles) {
    KxOgTriMesh mesh;
    // Three triangles on edge 0-1, one more on 0-2 only.
    KxOgTestFillMesh(&mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}},
                     {0, 1, 2, 1, 0, 3, 0, 1, 4});
    mesh.BuildTopology();
    // Across edge 0-1 lie both triangles 1 and 2, so there is no single neighbour to step to.
    KxOgTriFanWalker crowded(&mesh, 0, 0);
    EXPECT_EQ(crowded.WalkNext(), -1);
    // The other way round point 0 crosses edge 2-0, which no other triangle uses.
    KxOgTriFanWalker border(&mesh, 0, 0);
    EXPECT_EQ(border.WalkPrevious(), -1);
}

// The two vectors run in parallel: groups[i] is the number that came with meshes[i].
struct KeptGroups {
    std::vector<std::unique_ptr<KxOgTriMesh>> meshes;
    std::vector<int32_t> groups;
};

// Assigns each group to a mesh of its own, since the one passed in belongs to the split. The cast
// holds only when a KxOgTriMesh is being split, and userData must point to a KeptGroups.
void KeepGroup(KxOgEntityMesh* groupMesh, int32_t group, void* userData) {
    auto* kept = static_cast<KeptGroups*>(userData);
    auto mesh = std::make_unique<KxOgTriMesh>();
    mesh->Assign(*static_cast<KxOgTriMesh*>(groupMesh));
    kept->meshes.push_back(std::move(mesh));
    kept->groups.push_back(group);
}

// Takes one group number per triangle, in triangle order. The count may exceed the groups in use:
// {1, 1, 1, 1} with 2 leaves group 0 empty.
void SetGroups(KxOgEntityMesh* mesh, std::initializer_list<int32_t> groups, int32_t count) {
    mesh->attributes[KxOgEntityMesh::eATTR_GROUP].Allocate(int32_t(groups.size()), groups.begin(), false,
                                                           false);
    mesh->groupCount = count;
}

TEST(KxOgTriMeshTest, SplitByGroupWithEveryTriangleInOneGroupCallsOnce) {
    KxOgTriMesh mesh;
    FillTetrahedron(&mesh);
    SetGroups(&mesh, {1, 1, 1, 1}, 2);
    KeptGroups kept;
    mesh.SplitByGroup(KeepGroup, &kept);
    // Empty group 0 gets no callback.
    ASSERT_EQ(kept.groups, (V{1}));
    EXPECT_TRUE(kept.meshes[0]->IsClosedManifold());
    EXPECT_EQ(kept.meshes[0]->GetPointCount(), 4);
    EXPECT_EQ(kept.meshes[0]->liveCount, 4);
    EXPECT_EQ(mesh.liveCount, 4);
    V live = KxOgTestLiveList(mesh);
    // Only membership is checked, because the split may leave the live list in another order.
    std::sort(live.begin(), live.end());
    EXPECT_EQ(live, (V{0, 1, 2, 3}));
}

TEST(KxOgTriMeshTest, KeptGroupMeshesSurviveTheLaterGroups) {
    KxOgTriMesh mesh;
    // Two separate triangles and a third sharing points with the first.
    KxOgTestFillMesh(&mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}, {6, 5, 5}, {5, 6, 5}, {1, 1, 0}},
                     {0, 1, 2, 3, 4, 5, 1, 6, 2});
    const uint32_t colours[9] = {10, 11, 12, 20, 21, 22, 30, 31, 32};
    mesh.attributes[KxOgEntityMesh::eATTR_COLOUR].Allocate(9, colours, false, false);
    mesh.BuildTopology();
    SetGroups(&mesh, {0, 1, 0}, 2);
    KeptGroups kept;
    mesh.SplitByGroup(KeepGroup, &kept);
    ASSERT_EQ(kept.groups, (V{0, 1}));

    const KxOgTriMesh& first = *kept.meshes[0];
    EXPECT_EQ(first.GetEntityCount(), 2);
    EXPECT_EQ(first.GetCornerCount(), 6);
    // Triangles 0 and 2 use points 0, 1, 2 and 1, 6, 2. The shared ones are kept once, which
    // leaves four.
    EXPECT_EQ(first.GetPointCount(), 4);
    EXPECT_FALSE(first.attributes[KxOgEntityMesh::eATTR_GROUP].IsPresent());
    EXPECT_EQ(first.groupCount, 0);
    std::vector<uint32_t> firstColours;
    for (int32_t e = first.liveHead; e != -1; e = first.NextLive(e))
        for (int32_t k = 0; k < 3; ++k) {
            // Colours are indexed by corner number, which entityCorners gives for slot 3 * e + k,
            // while positions are indexed by point.
            const int32_t c = first.entityCorners.As<int32_t>()[3 * e + k];
            firstColours.push_back(first.attributes[KxOgEntityMesh::eATTR_COLOUR].As<uint32_t>()[c]);
            const KxLVec3f& p = first.points.As<KxLVec3f>()[first.PointOf(e, k)];
            EXPECT_LT(p.x, 2);  // never a point of the other group
        }
    std::sort(firstColours.begin(), firstColours.end());
    EXPECT_EQ(firstColours, (std::vector<uint32_t>{10, 11, 12, 30, 31, 32}));

    const KxOgTriMesh& second = *kept.meshes[1];
    EXPECT_EQ(second.GetPointCount(), 3);
    EXPECT_EQ(second.points.As<KxLVec3f>()[second.PointOf(second.liveHead, 0)].x, 5);
    // The group's arrays are renumbered from zero: source corner 3, with colour 20, is corner 0
    // here.
    EXPECT_EQ(second.attributes[KxOgEntityMesh::eATTR_COLOUR].As<uint32_t>()[0], 20);
    EXPECT_NE(first.points.data, second.points.data);

    EXPECT_EQ(mesh.liveCount, 3);
    V live = KxOgTestLiveList(mesh);
    std::sort(live.begin(), live.end());
    EXPECT_EQ(live, (V{0, 1, 2}));
}

// The exact counts need every earlier Init in the process to have been matched by a Term.
TEST(KxOgTriMeshTest, ComponentsInitialiseTheEntityMeshFirst) {
    KxOgTriMesh::Init();
    EXPECT_EQ(KxOgEntityMesh::IsInitialised(), 1);
    EXPECT_NE(KxUComponent::Find("KxOgTriMesh"), nullptr);
    KxOgTriMesh::Term();
    EXPECT_EQ(KxOgEntityMesh::IsInitialised(), 0);
    EXPECT_EQ(KxUComponent::Find("KxOgTriMesh"), nullptr);
}

}  // namespace tri_mesh_test
