/*
 * Checks line and point meshes from raw corner lists through BuildTopology to single link edits,
 * group splitting and component counts. The mesh tests fill points and corners first and build the
 * topology before they read the live list or the incident entities. The expected lists depend on
 * order: after a build both chains run from the highest entity down.
 */
#include "geometry/line_point_mesh.h"

#include <gtest/gtest.h>

#include "geometry/entity_mesh_testing.h"
#include "runtime/component.h"

namespace line_point_mesh_test {

using V = std::vector<int32_t>;

V Incident(const KxOgIncidenceMesh& mesh, int32_t point) {
    V entities;
    for (KxOgIncidenceIterator it(&mesh, point); it.Get() != -1; it.Next()) entities.push_back(it.Get());
    return entities;
}

TEST(KxOgLineMeshTest, BuildTopologyKeepsSegmentsWithTwoDistinctEnds) {
    KxOgLineMesh mesh;
    EXPECT_EQ(mesh.incidenceLinks.elementSize, 8);
    // 0 fine, 1 zero length (two numbers, one place), 2 one point twice, 3 end -1, 4 end = count, 5 fine.
    KxOgTestFillMesh(&mesh, {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {0, 0, 1}},
                     {0, 1, 0, 2, 1, 1, 3, -1, 4, 0, 1, 3});
    mesh.BuildTopology();
    EXPECT_EQ(KxOgTestLiveList(mesh), (V{5, 0}));
    EXPECT_EQ(mesh.liveCount, 2);
    EXPECT_EQ(Incident(mesh, 1), (V{5, 0}));
    EXPECT_EQ(Incident(mesh, 0), (V{0}));
    EXPECT_EQ(Incident(mesh, 3), (V{5}));
    // Point 2 is named only by segment 1, which was dropped, so nothing is incident there.
    EXPECT_EQ(Incident(mesh, 2), V{});
}

TEST(KxOgLineMeshTest, RemoveSegmentUnlinksBothEnds) {
    KxOgLineMesh mesh;
    KxOgTestFillMesh(&mesh, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {0, 1, 1, 2, 2, 0});
    mesh.BuildTopology();
    mesh.RemoveSegment(1);
    EXPECT_EQ(Incident(mesh, 1), (V{0}));
    EXPECT_EQ(Incident(mesh, 2), (V{2}));
    EXPECT_EQ(KxOgTestLiveList(mesh), (V{2, 0}));
    // The removed segment heads the free list, yet its corners still name their points, which lets
    // LinkEnd below put end 0 back at point 1.
    EXPECT_EQ(mesh.freeHead, 1);
    mesh.LinkEnd(1, 0);
    EXPECT_EQ(Incident(mesh, 1), (V{1, 0}));
    mesh.UnlinkEnd(1, 0);
    EXPECT_EQ(Incident(mesh, 1), (V{0}));
}

TEST(KxOgPointMeshTest, BuildTopologyKeepsPointsInRange) {
    KxOgPointMesh mesh;
    EXPECT_EQ(mesh.incidenceLinks.elementSize, 4);
    // Entity 1 names point -1 and entity 2 names point 2, one past the last of two points, so
    // entities 0, 3 and 4 stay.
    KxOgTestFillMesh(&mesh, {{0, 0, 0}, {1, 0, 0}}, {1, -1, 2, 1, 0});
    mesh.BuildTopology();
    EXPECT_EQ(KxOgTestLiveList(mesh), (V{4, 3, 0}));
    EXPECT_EQ(Incident(mesh, 1), (V{3, 0}));
    mesh.RemovePoint(3);
    EXPECT_EQ(Incident(mesh, 1), (V{0}));
    EXPECT_EQ(mesh.liveCount, 2);
    mesh.LinkPoint(3);
    EXPECT_EQ(Incident(mesh, 1), (V{3, 0}));
    mesh.UnlinkPoint(0);
    EXPECT_EQ(Incident(mesh, 1), (V{3}));
}

void CountGroup(KxOgEntityMesh* groupMesh, int32_t group, void* userData) {
    auto* seen = static_cast<std::vector<int32_t>*>(userData);
    seen->push_back(group);
    seen->push_back(groupMesh->liveCount);
    seen->push_back(groupMesh->GetPointCount());
}

TEST(KxOgLineMeshTest, SplitByGroupHandsOutLineMeshes) {
    KxOgLineMesh mesh;
    KxOgTestFillMesh(&mesh, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {0, 1, 1, 2, 2, 0});
    mesh.BuildTopology();
    const int32_t groups[3] = {2, 0, 2};
    mesh.attributes[KxOgEntityMesh::eATTR_GROUP].Allocate(3, groups, false, false);
    mesh.groupCount = 3;
    V seen;
    mesh.SplitByGroup(CountGroup, &seen);
    // Triples of group, live count and point count: group 0 holds segment 1 with points 1 and 2,
    // group 2 holds segments 0 and 2 with all three points, and the empty group 1 gets no call.
    EXPECT_EQ(seen, (V{0, 1, 2, 2, 2, 3}));
    EXPECT_EQ(mesh.liveCount, 3);
    EXPECT_EQ(KxOgTestLiveList(mesh).size(), 3u);
}

TEST(KxOgLineMeshTest, ComponentsOfBothKinds) {
    KxOgLineMesh::Init();
    KxOgPointMesh::Init();
    // Each kind passes its first Init on to the entity mesh, hence 2.
    EXPECT_EQ(KxOgEntityMesh::IsInitialised(), 2);
    EXPECT_NE(KxUComponent::Find("KxOgLineMesh"), nullptr);
    EXPECT_NE(KxUComponent::Find("KxOgPointMesh"), nullptr);
    KxOgPointMesh::Term();
    KxOgLineMesh::Term();
    EXPECT_EQ(KxOgEntityMesh::IsInitialised(), 0);
    EXPECT_EQ(KxOgLineMesh::IsInitialised(), 0);
}

}  // namespace line_point_mesh_test
