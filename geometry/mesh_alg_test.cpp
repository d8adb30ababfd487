/*
 * Checks how the attributes of a mesh decide which corners and entities count as equal, and how
 * that equality shapes the vertex numbering. The fixture builds a chain of two segments; the tests
 * then fill attribute slots, call PrepareKeys and compare by corner or entity index. PrepareKeys
 * has to follow a change of slots, or the old key lists stay in force.
 */
#include "geometry/mesh_alg.h"

#include <gtest/gtest.h>

#include "geometry/entity_mesh_testing.h"
#include "geometry/line_point_mesh.h"
#include "geometry/tri_mesh.h"

namespace mesh_alg_test {

using V = std::vector<int32_t>;

// The key lists live in the engine allocator, which the mesh component sets up.
class KxOgMeshAlgContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        KxOgLineMesh::Init();
        KxOgTriMesh::Init();
        // Segment 0 runs from corner 0 to corner 1, segment 1 from corner 2 to corner 3; they meet at
        // point 1, which corners 1 and 2 name.
        KxOgTestFillMesh(&mesh, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {0, 1, 1, 2});
        mesh.BuildTopology();
    }
    // Undoes the two Init calls in reverse order, one Term for each.
    void TearDown() override {
        KxOgTriMesh::Term();
        KxOgLineMesh::Term();
    }

    // Fills a slot with one value per corner or entity. Binding and equality stay as configured,
    // so T must have the slot's element size.
    template <typename T>
    void SetSlot(int32_t slot, std::initializer_list<T> values) {
        mesh.attributes[slot].Allocate(int32_t(values.size()), values.begin(), false, false);
    }
    V Keys(const KxUIntVector& keys) const { return V(keys.Begin(), keys.End()); }

    KxOgLineMesh mesh;
};

TEST_F(KxOgMeshAlgContextTest, WithoutKeyAttributesEveryCornerMatches) {
    KxOgMeshAlgContext context(&mesh);
    SetSlot<int32_t>(KxOgEntityMesh::eATTR_GROUP, {4, 5});  // an entity slot, but not a key
    context.PrepareKeys();
    EXPECT_TRUE(context.cornerKeys.IsEmpty());
    EXPECT_TRUE(context.entityKeys.IsEmpty());
    EXPECT_EQ(context.cornerEqual, nullptr);
    EXPECT_EQ(context.entityEqual, nullptr);
    // Corners 0 and 3 lie at different points: CornersMatch looks at the keys only and leaves the
    // place to its caller.
    EXPECT_TRUE(context.CornersMatch(0, 3));
    EXPECT_TRUE(context.EntitiesMatch(0, 1));
}

TEST_F(KxOgMeshAlgContextTest, EveryPresentCornerKeyMustAgree) {
    SetSlot<uint32_t>(KxOgEntityMesh::eATTR_COLOUR, {7, 7, 7, 9});
    // Corner 2 alone differs in normal and corner 3 alone in colour, so each unequal pair below
    // fails on one key only.
    SetSlot<KxLVec3f>(KxOgEntityMesh::eATTR_NORMAL, {{0, 0, 1}, {0, 0, 1}, {0, 1, 0}, {0, 0, 1}});
    KxOgMeshAlgContext context(&mesh);
    context.PrepareKeys();
    EXPECT_EQ(Keys(context.cornerKeys), (V{KxOgEntityMesh::eATTR_NORMAL, KxOgEntityMesh::eATTR_COLOUR}));
    struct Case {
        int32_t a, b;
        bool equal;
    } cases[] = {{0, 1, true}, {1, 2, false} /* normals */, {0, 3, false} /* colours */, {2, 2, true}};
    for (const Case& c : cases) EXPECT_EQ(context.CornersMatch(c.a, c.b), c.equal) << c.a << " " << c.b;

    // Keys follow the attributes present at the call.
    mesh.attributes[KxOgEntityMesh::eATTR_NORMAL].Release();
    context.PrepareKeys();
    EXPECT_EQ(Keys(context.cornerKeys), (V{KxOgEntityMesh::eATTR_COLOUR}));
    // With the normals gone, corners 1 and 2 compare by colour alone, 7 against 7.
    EXPECT_TRUE(context.CornersMatch(1, 2));
}

TEST_F(KxOgMeshAlgContextTest, VertexNumbersAmongTheKeysDecideAlone) {
    SetSlot<uint32_t>(KxOgEntityMesh::eATTR_COLOUR, {1, 2, 3, 4});
    KxOgArrayRef& ids = mesh.attributes[KxOgEntityMesh::eATTR_VERTEX_ID];
    // PrepareKeys takes the slot as a key only with this bit set.
    ids.flags |= KxOgArrayRef::eBIND_KEY;
    SetSlot<int32_t>(KxOgEntityMesh::eATTR_VERTEX_ID, {0, 1, 1, 2});
    KxOgMeshAlgContext context(&mesh);
    context.PrepareKeys();
    EXPECT_EQ(Keys(context.cornerKeys), (V{KxOgEntityMesh::eATTR_VERTEX_ID, KxOgEntityMesh::eATTR_COLOUR}));
    EXPECT_TRUE(context.CornersMatch(1, 2));  // colours differ, numbers agree
    EXPECT_FALSE(context.CornersMatch(0, 1));
}

TEST_F(KxOgMeshAlgContextTest, AKeyWithoutEqualityMakesCornersUnequal) {
    KxOgArrayRef& unnamed = mesh.attributes[6];
    unnamed.Configure(KxOgArrayRef::eBIND_CORNER | KxOgArrayRef::eBIND_KEY, 4, nullptr);
    SetSlot<int32_t>(6, {0, 0, 0, 0});
    KxOgMeshAlgContext context(&mesh);
    context.PrepareKeys();
    EXPECT_EQ(Keys(context.cornerKeys), (V{6}));
    // Not even a corner and itself match, because the missing equality is tested before any value
    // is read.
    EXPECT_FALSE(context.CornersMatch(0, 0));
    EXPECT_FALSE(context.CornersMatch(1, 2));
}

TEST_F(KxOgMeshAlgContextTest, EntityKeysCompareEntities) {
    KxOgTriMesh triangles;
    // Three triangles on the same three points, so only the face normals can tell them apart.
    KxOgTestFillMesh(&triangles, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2, 0, 1, 2, 0, 1, 2});
    triangles.BuildTopology();
    KxOgArrayRef& faceNormals = triangles.attributes[KxOgEntityMesh::eATTR_FACE_NORMAL];
    faceNormals.flags |= KxOgArrayRef::eBIND_KEY;
    const KxLVec3f normals[3] = {{0, 0, 1}, {0, 0, 1}, {0, 0, -1}};
    faceNormals.Allocate(3, normals, false, false);
    KxOgMeshAlgContext context(&triangles);
    context.PrepareKeys();
    EXPECT_EQ(Keys(context.entityKeys), (V{KxOgEntityMesh::eATTR_FACE_NORMAL}));
    EXPECT_TRUE(context.cornerKeys.IsEmpty());
    EXPECT_TRUE(context.EntitiesMatch(0, 1));
    EXPECT_FALSE(context.EntitiesMatch(1, 2));
}

TEST_F(KxOgMeshAlgContextTest, NumberCornersGivesMatchingCornersAtAPointOneNumber) {
    KxOgMeshAlgContext context(&mesh);
    context.PrepareKeys();
    context.NumberCorners();
    const int32_t* id = mesh.attributes[KxOgEntityMesh::eATTR_VERTEX_ID].As<int32_t>();
    EXPECT_EQ(mesh.vertexIdCount, 3);
    // Corners 1 and 2 both name point 1, so four corners need only three numbers.
    EXPECT_EQ(id[1], id[2]);
    EXPECT_NE(id[0], id[3]);

    // Colours 2 and 3 now part the two corners at point 1, so each corner gets a number of its
    // own.
    SetSlot<uint32_t>(KxOgEntityMesh::eATTR_COLOUR, {1, 2, 3, 4});
    context.PrepareKeys();
    context.NumberCorners();
    // NumberCorners releases the slot and allocates it again, so the earlier pointer must not be
    // used.
    id = mesh.attributes[KxOgEntityMesh::eATTR_VERTEX_ID].As<int32_t>();
    EXPECT_EQ(mesh.vertexIdCount, 4);
    EXPECT_NE(id[1], id[2]);
}

}  // namespace mesh_alg_test
