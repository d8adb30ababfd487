/*
 * Exercises KxOgEntityMesh on small hand-made meshes: slot set-up, sharing of arrays between
 * meshes, the live and free entity lists, corner lookup, bounds, normal flipping and component
 * start-up. KxOgTestFillMesh only writes the arrays, so a case that needs live entities calls
 * RebuildEntityLists after it. KxOgTestLiveList then reads the list back in link order, which
 * makes the order of pushes and frees part of what is checked.
 */
#include "geometry/entity_mesh.h"

#include <gtest/gtest.h>

#include "geometry/entity_mesh_testing.h"
#include "runtime/component.h"
#include "runtime/vector.h"

namespace entity_mesh_test {

using V = std::vector<int32_t>;

TEST(KxOgEntityMeshTest, ResetConfiguresTheSlotsAndLeavesEverythingAbsent) {
    KxOgEntityMesh mesh(3);
    EXPECT_EQ(mesh.cornersPerEntity, 3);
    // Three corners of one four-byte int32_t each make 12 bytes per entity.
    EXPECT_EQ(mesh.entityCorners.elementSize, 12);
    EXPECT_EQ(mesh.points.flags, 0x60u);
    EXPECT_EQ(mesh.points.equal, KxOgArrayEqualDouble3);
    EXPECT_EQ(mesh.attributes[KxOgEntityMesh::eATTR_TEXCOORD].elementSize, 16);
    EXPECT_EQ(mesh.attributes[KxOgEntityMesh::eATTR_COLOUR].flags,
              uint32_t(KxOgArrayRef::eBIND_CORNER | KxOgArrayRef::eBIND_KEY));
    EXPECT_EQ(mesh.attributes[KxOgEntityMesh::eATTR_GROUP].flags, uint32_t(KxOgArrayRef::eBIND_ENTITY));
    EXPECT_EQ(mesh.attributes[KxOgEntityMesh::eATTR_VERTEX_ID].flags, uint32_t(KxOgArrayRef::eBIND_CORNER));
    for (const KxOgArrayRef& a : mesh.attributes) EXPECT_FALSE(a.IsPresent());
    EXPECT_EQ(mesh.liveHead, -1);
    EXPECT_EQ(mesh.freeHead, -1);
}

TEST(KxOgEntityMeshTest, AssignedMeshesCopyPointsOnWrite) {
    KxOgEntityMesh a(2), b(2);
    KxOgTestFillMesh(&a, {{0, 0, 0}, {1, 0, 0}}, {0, 1});
    a.RebuildEntityLists(true);
    b.Assign(a);
    // Equal pointers show that Assign shares the array. Translate therefore has to give b its own
    // copy first, or a's y would become 5 too.
    EXPECT_EQ(b.points.data, a.points.data);
    EXPECT_EQ(b.liveCount, 1);
    b.Translate({0, 5, 0});
    EXPECT_EQ(b.points.As<KxLVec3f>()[1].y, 5);
    EXPECT_EQ(a.points.As<KxLVec3f>()[1].y, 0);

    KxOgEntityMesh c(2), d(2);
    const KxLVec3f shared[1] = {{1, 2, 3}};
    // With true as the last argument, MakeWritable succeeds yet keeps d on c's storage, so the 7
    // written through d is read back through c.
    c.points.Allocate(1, shared, false, true);
    d.Assign(c);
    ASSERT_TRUE(d.points.MakeWritable());
    d.points.As<KxLVec3f>()[0].x = 7;
    EXPECT_EQ(c.points.As<KxLVec3f>()[0].x, 7);
}

TEST(KxOgEntityMeshTest, ListsPushUnlinkAndFree) {
    KxOgEntityMesh mesh(1);
    KxOgTestFillMesh(&mesh, {{0, 0, 0}}, {0, 0, 0});
    mesh.RebuildEntityLists(true);
    // Each entity is pushed at the head, so the last one, 2, comes out first.
    EXPECT_EQ(KxOgTestLiveList(mesh), (V{2, 1, 0}));
    EXPECT_EQ(mesh.liveCount, 3);
    mesh.FreeEntity(1);
    EXPECT_EQ(KxOgTestLiveList(mesh), (V{2, 0}));
    EXPECT_EQ(mesh.freeHead, 1);
    EXPECT_EQ(mesh.liveCount, 2);
    // Entity 2 is the live head, so the head moves on to 0. Both lists run through the same links,
    // which is why NextLive(2) now gives the previously freed entity 1.
    mesh.FreeEntity(2);
    EXPECT_EQ(mesh.liveHead, 0);
    EXPECT_EQ(mesh.freeHead, 2);
    EXPECT_EQ(mesh.NextLive(2), 1);
    // Built again, the heads start afresh instead of linking to the old ones.
    mesh.RebuildEntityLists(true);
    EXPECT_EQ(KxOgTestLiveList(mesh), (V{2, 1, 0}));
    EXPECT_EQ(mesh.freeHead, -1);
}

TEST(KxOgEntityMeshTest, FindCornerAndBoundsOfLiveEntities) {
    KxOgEntityMesh mesh(2);
    KxOgEntityMesh none(2);
    const KxLBox3f nothing = none.GetBounds();
    EXPECT_TRUE(KxLBox3fIsEmpty(&nothing));
    // Two corners per entity give the point pairs (0, 1), (1, 2) and (3, -1).
    KxOgTestFillMesh(&mesh, {{0, 0, 0}, {1, 2, 3}, {-4, 0, 9}, {100, 100, 100}}, {0, 1, 1, 2, 3, -1});
    mesh.RebuildEntityLists(true);
    // The answer counts within the entity: point 2 sits at corner 3 of the mesh, which is corner 1
    // of entity 1.
    EXPECT_EQ(mesh.FindCorner(1, 2), 1);
    EXPECT_EQ(mesh.FindCorner(1, 0), -1);
    mesh.FreeEntity(2);
    // Point 3 at (100, 100, 100) is still stored, but only the freed entity 2 names it, so max.x
    // is 1.
    const KxLBox3f box = mesh.GetBounds();
    EXPECT_EQ(box.min.x, -4);
    EXPECT_EQ(box.max.z, 9);
    EXPECT_EQ(box.max.x, 1);
    mesh.FreeEntity(0);
    mesh.FreeEntity(1);
    const KxLBox3f empty = mesh.GetBounds();
    EXPECT_TRUE(KxLBox3fIsEmpty(&empty));
}

TEST(KxOgEntityMeshTest, FlipNormalsNegatesBothNormalSlotsWhenAnythingLives) {
    KxOgEntityMesh mesh(1);
    KxOgTestFillMesh(&mesh, {{0, 0, 0}}, {0});
    const KxLVec3f n[1] = {{0, 0, 1}};
    KxOgArrayRef& normals = mesh.attributes[KxOgEntityMesh::eATTR_NORMAL];
    normals.Allocate(1, n, false, false);
    // This second reference makes the array shared, so the flip must copy before it negates.
    KxOgArrayRef kept(normals);
    mesh.FlipNormals();  // nothing live yet
    EXPECT_EQ(normals.As<KxLVec3f>()[0].z, 1);
    mesh.RebuildEntityLists(true);
    mesh.FlipNormals();
    EXPECT_EQ(normals.As<KxLVec3f>()[0].z, -1);
    EXPECT_EQ(kept.As<KxLVec3f>()[0].z, 1);
}

TEST(KxOgEntityMeshTest, ComponentInitialisesTheVectorComponent) {
    KxOgEntityMesh::Init();
    EXPECT_EQ(KxOgEntityMesh::IsInitialised(), 1);
    EXPECT_NE(KxUComponent::Find("KxOgEntityMesh"), nullptr);
    EXPECT_GE(KxUVector::IsInitialised(), 1);
    KxOgEntityMesh::Term();
    EXPECT_EQ(KxOgEntityMesh::IsInitialised(), 0);
    EXPECT_EQ(KxUComponent::Find("KxOgEntityMesh"), nullptr);
}

}  // namespace entity_mesh_test
