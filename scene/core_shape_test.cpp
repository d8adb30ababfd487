#include "scene/core_shape.h"

#include <gtest/gtest.h>

#include "graphics/geometry/geom_ref.h"
#include "runtime/memory.h"

namespace core_shape_test {

namespace {

using Node = KxOcBaseTraversable;

class KxOaCoreShapeTest : public ::testing::Test {
protected:
    void SetUp() override {
        KxOcTraversable::Init();
        m_allocated = KxUMemory::GetAllocatedBytes();
    }
    void TearDown() override {
        EXPECT_EQ(KxUMemory::GetAllocatedBytes(), m_allocated);
        KxOcTraversable::Term();
    }

    // Counted by the test.
    static KxOglGeomRef* Reference(float x0, float y0, float z0, float x1, float y1, float z1) {
        KxOglGeomRef* reference = new KxOglGeomRef();
        const float box[6] = {x0, y0, z0, x1, y1, z1};
        for (int32_t i = 0; i < 6; ++i) reference->box[i] = box[i];
        reference->AddRef();
        return reference;
    }

    uint64_t m_allocated = 0;
};

TEST_F(KxOaCoreShapeTest, StartsAsALeafShapeWithoutGeometry) {
    KxOaCoreShape* shape = new KxOaCoreShape();
    EXPECT_EQ(shape->priorityScale, 1.0);
    EXPECT_EQ(shape->primitiveCount, 0u);
    EXPECT_EQ(shape->parent, nullptr);
    EXPECT_EQ(shape->drawnFrame, 0u);
    EXPECT_EQ(shape->flags, Node::eLeafLevel | Node::eShapeNode);
    EXPECT_EQ(shape->GetGeometryRef(), nullptr);
    KxLBox3f box;
    shape->GetBounds(&box);
    EXPECT_TRUE(KxLBox3fIsEmpty(&box));
    delete shape;
}

TEST_F(KxOaCoreShapeTest, BoundsAreTheReferencesBoxInDoubles) {
    KxOglGeomRef* reference = Reference(-1.5f, 2.0f, 3.25f, 4.0f, 5.5f, 1e30f);
    KxOaCoreShape* shape = new KxOaCoreShape();
    shape->SetGeometryRef(reference);
    KxLBox3f box;
    shape->GetBounds(&box);
    EXPECT_EQ(box.min.x, -1.5);
    EXPECT_EQ(box.min.y, 2.0);
    EXPECT_EQ(box.min.z, 3.25);
    EXPECT_EQ(box.max.x, 4.0);
    EXPECT_EQ(box.max.y, 5.5);
    EXPECT_EQ(box.max.z, double(1e30f));
    delete shape;
    KxOglNode::Release(reference);
}

TEST_F(KxOaCoreShapeTest, HoldsOneCountOfItsReference) {
    KxOglGeomRef* first = Reference(0, 0, 0, 1, 1, 1);
    KxOglGeomRef* second = Reference(0, 0, 0, 2, 2, 2);
    KxOaCoreShape* shape = new KxOaCoreShape();
    shape->SetGeometryRef(first);
    EXPECT_EQ(first->GetRefCount(), 2);
    shape->SetGeometryRef(first);
    EXPECT_EQ(first->GetRefCount(), 2);
    shape->SetGeometryRef(second);
    EXPECT_EQ(first->GetRefCount(), 1);
    EXPECT_EQ(second->GetRefCount(), 2);
    delete shape;
    EXPECT_EQ(second->GetRefCount(), 1);
    KxOglNode::Release(first);
    KxOglNode::Release(second);
}

TEST_F(KxOaCoreShapeTest, UpdateClearsTheChangeBitsItIsGiven) {
    KxOaCoreShape* shape = new KxOaCoreShape();
    shape->flags |= 0x8107u | Node::eHidden;
    shape->Update(0x0003u);
    EXPECT_EQ(shape->flags & Node::eDirtyMask, 0x8104u);
    shape->Update(shape->flags);
    EXPECT_EQ(shape->flags & Node::eDirtyMask, 0u);
    EXPECT_TRUE(shape->flags & Node::eHidden);
    delete shape;
}

TEST_F(KxOaCoreShapeTest, AStaticLeafOverCoreShapesTakesTheirBoxes) {
    KxOglGeomRef* a = Reference(0, 0, 0, 1, 1, 1);
    KxOglGeomRef* b = Reference(-3, 2, 0, -2, 4, 8);
    KxOaCoreShape* first = new KxOaCoreShape();
    KxOaCoreShape* second = new KxOaCoreShape();
    first->SetGeometryRef(a);
    second->SetGeometryRef(b);
    first->primitiveCount = 12;
    second->primitiveCount = 30;
    Node* shapes[] = {first, second};
    KxOcStaticLeaf* leaf = new KxOcStaticLeaf(shapes, 2);
    leaf->Update(leaf->flags);
    EXPECT_EQ(leaf->primitiveCount, 42u);
    EXPECT_EQ(leaf->bounds.min.x, -3.0);
    EXPECT_EQ(leaf->bounds.max.z, 8.0);
    delete leaf;  // the shapes go with it and give their references back
    EXPECT_EQ(a->GetRefCount(), 1);
    EXPECT_EQ(b->GetRefCount(), 1);
    KxOglNode::Release(a);
    KxOglNode::Release(b);
}

}  // namespace

}  // namespace core_shape_test
