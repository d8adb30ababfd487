/*
 * Checks how a core shape holds its geometry reference, its appearance and its place in an
 * occurrence's shape list, mostly by reading reference counts and list lengths after each call.
 * The plain fixture starts only the traversable classes and compares allocated bytes before and
 * after a test. The scene fixture builds a partition with one geometry node, and tests add shapes
 * to the link of that node. Objects the test still needs must carry a count of its own, because a
 * shape gives up its counts when it is deleted or given something else. The component start and
 * stop test uses no fixture, since it needs the start count to be zero.
 */
#include "scene/core_shape.h"

#include <gtest/gtest.h>

#include <vector>

#include "graphics/appearance/appearance.h"
#include "graphics/appearance/material.h"
#include "graphics/geometry/geom_ref.h"
#include "runtime/dict.h"
#include "runtime/memory.h"
#include "scene/core_shape_testing.h"
#include "scene/geometry.h"
#include "scene/instance_link.h"
#include "scene/name_stream.h"
#include "scene/partition.h"
#include "scene/run_transform.h"
#include "viewer/render_context.h"
#include "viewer/visitor.h"

namespace core_shape_test {

namespace {

using Node = KxOcBaseTraversable;

// Turns each of its tests into a leak check: whatever a test allocates through KxUMemory must be
// gone before TearDown runs. Tests therefore delete their shapes and release their references
// themselves.
class KxOaCoreShapeTest : public ::testing::Test {
protected:
    void SetUp() override {
        KxOcTraversable::Init();
        // Read after Init, so that memory the traversable classes take at start does not count
        // against the test.
        m_allocated = KxUMemory::GetAllocatedBytes();
    }
    void TearDown() override {
        // Must come before Term, which could otherwise change the byte count the baseline was
        // taken with.
        EXPECT_EQ(KxUMemory::GetAllocatedBytes(), m_allocated);
        KxOcTraversable::Term();
    }

    // Counted by the test.
    static KxOglGeomRef* Reference(float x0, float y0, float z0, float x1, float y1, float z1) {
        KxOglGeomRef* reference = new KxOglGeomRef();
        const float box[6] = {x0, y0, z0, x1, y1, z1};
        for (int32_t i = 0; i < 6; ++i) reference->box[i] = box[i];
        // A new reference starts at zero, so this makes the count 1, and a shape that takes it
        // brings it to 2.
        reference->AddRef();
        return reference;
    }

    uint64_t m_allocated = 0;
};

TEST(KxOaCoreShapeComponent, TheFirstStartBringsUpTheGLContextAndTheLastStopTakesItDown) {
    ASSERT_EQ(KxOaCoreShape::IsInitialised(), 0);
    // Compared relative to this value, because the context keeps its own start count and may
    // already be running. With before = 0 the four steps give 1, 1, 1, 0: only the outer start and
    // stop reach the context.
    const int32_t before = KxOaGLContext::IsInitialised();
    KxOaCoreShape::Initialise();
    EXPECT_EQ(KxOaGLContext::IsInitialised(), before + 1);
    KxOaCoreShape::Initialise();
    EXPECT_EQ(KxOaGLContext::IsInitialised(), before + 1);
    KxOaCoreShape::Terminate();
    EXPECT_EQ(KxOaGLContext::IsInitialised(), before + 1);
    KxOaCoreShape::Terminate();
    EXPECT_EQ(KxOaGLContext::IsInitialised(), before);
}

TEST_F(KxOaCoreShapeTest, StartsAsALeafShapeWithoutGeometry) {
    KxOaCoreShape* shape = new KxOaCoreShape();
    EXPECT_EQ(shape->priorityScale, 1.0);
    EXPECT_EQ(shape->primitiveCount, 0u);
    EXPECT_EQ(shape->parent, nullptr);
    EXPECT_EQ(shape->drawnFrame, 0u);
    // Compares the whole word, so a new shape must also have no change bits, hidden bit or pinned
    // bit set.
    EXPECT_EQ(shape->flags, Node::eLeafLevel | Node::eShapeNode);
    EXPECT_EQ(shape->GetGeometryRef(), nullptr);
    KxLBox3f box;
    shape->GetBounds(&box);
    EXPECT_TRUE(KxLBox3fIsEmpty(&box));
    delete shape;
}

TEST_F(KxOaCoreShapeTest, BoundsAreTheReferencesBoxInDoubles) {
    // The small values are exact in binary and survive the step from float to double. 1e30f is
    // not, so the expectation below widens the same float instead of writing the double 1e30.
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
    // Setting the reference already held must leave the count at 2; a setter that only added would
    // give 3.
    shape->SetGeometryRef(first);
    EXPECT_EQ(first->GetRefCount(), 2);
    shape->SetGeometryRef(second);
    EXPECT_EQ(first->GetRefCount(), 1);
    EXPECT_EQ(second->GetRefCount(), 2);
    // Deleting the shape gives back its count of the second reference, leaving the one the test
    // releases below.
    delete shape;
    EXPECT_EQ(second->GetRefCount(), 1);
    KxOglNode::Release(first);
    KxOglNode::Release(second);
}

TEST_F(KxOaCoreShapeTest, UpdateClearsTheChangeBitsItIsGiven) {
    KxOaCoreShape* shape = new KxOaCoreShape();
    // The hidden bit lies outside the dirty mask and is set to show that Update leaves such bits
    // alone.
    shape->flags |= 0x8107u | Node::eHidden;
    // Clears only the bits passed in: 0x8107 without 0x0003 leaves 0x8104.
    shape->Update(0x0003u);
    EXPECT_EQ(shape->flags & Node::eDirtyMask, 0x8104u);
    // Passes the whole flag word, hidden bit included. The remaining change bits go, yet the
    // hidden bit stays, so the argument is limited to change bits.
    shape->Update(shape->flags);
    EXPECT_EQ(shape->flags & Node::eDirtyMask, 0u);
    EXPECT_TRUE(shape->flags & Node::eHidden);
    delete shape;
}

TEST_F(KxOaCoreShapeTest, AStaticLeafOverCoreShapesTakesTheirBoxes) {
    KxOglGeomRef* a = Reference(0, 0, 0, 1, 1, 1);
    // Lies apart from the first box, so the union needs both: min x is the smaller of 0 and -3,
    // max z the larger of 1 and 8. The primitive counts add up to 12 + 30 = 42.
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

// Shapes in the occurrence of a geometry node of a partition, with the whole scene graph started.
class KxOaCoreShapeSceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        // TearDown ends these in reverse order: streamed type, partition, names.
        KxOaName::Initialise();
        KxOaPartition::Initialise();
        scene_test::StreamedGeometry::RegisterType();
        m_partition = new KxOaPartition(2);
        m_partition->AddRef();
        m_geometry = new KxOaExGeometry;
        m_partition->AddChild(m_geometry);
        // Creates the occurrence of the geometry node; before this call Link() has nothing to
        // return.
        m_partition->BuildInstanceLinks(nullptr, m_partition, false);
    }
    void TearDown() override {
        // Shapes go first, while the links they are listed in still exist, then the test's counts
        // of the references, then the partition.
        for (KxOaCoreShape* shape : m_shapes) delete shape;
        for (KxOglGeomRef* reference : m_references) KxOglNode::Release(reference);
        KxOaBase::Release(m_partition);
        // Shapes are allocated from a pool, so one that a test creates outside m_shapes and does
        // not get deleted shows up here.
        EXPECT_EQ(KxOaCoreShape::GetPoolBytes(), 0u);
        scene_test::StreamedGeometry::UnregisterType();
        KxOaPartition::Terminate();
        KxOaName::Terminate();
    }
    KxOaInstanceLink* Link() const { return m_geometry->GetFirstLink(); }
    // The returned reference has one count, owned by m_references. Tests must not release it.
    KxOglGeomRef* Reference() {
        const float box[6] = {0, 0, 0, 1, 1, 1};
        m_references.push_back(scene_test::MakeReference(box));
        return m_references.back();
    }
    // The fixture owns the shape and deletes it in TearDown, so a test must neither delete it nor
    // let DetachLinkShapes do so. Null makes a shape without a reference.
    KxOaCoreShape* Shape(KxOglGeomRef* reference) {
        auto* shape = new KxOaCoreShape;
        if (reference) shape->SetGeometryRef(reference);
        m_shapes.push_back(shape);
        return shape;
    }
    // Returns an appearance with no count. The shape it is set on takes the first one, and a test
    // that needs it to outlive that shape's hold must call AddRef.
    static KxOglAppearance* Appearance(uint32_t flags, float transparency) {
        auto* appearance = new KxOglAppearance;
        auto* material = new KxOglMaterial;
        material->transparency = transparency;
        appearance->SetMaterial(material);
        appearance->flags = flags;
        return appearance;
    }

    KxOaPartition* m_partition = nullptr;
    KxOaExGeometry* m_geometry = nullptr;
    std::vector<KxOaCoreShape*> m_shapes;
    std::vector<KxOglGeomRef*> m_references;
};

TEST_F(KxOaCoreShapeSceneTest, TransparencyNeedsTheFlagBitAndAMaterialTransparency) {
    struct Case {
        uint32_t flags;
        float transparency;
        bool transparent;
    };
    // Bit 0 and a transparency above zero are both needed; flags 3 shows that a further bit does
    // no harm. All cases run on one shape, so the second must also clear what the first set.
    const Case cases[] = {{1, 0.5f, true}, {0, 0.5f, false}, {1, 0.0f, false}, {3, 1.0f, true}};
    KxOaCoreShape* shape = Shape(nullptr);
    for (const Case& c : cases) {
        shape->SetAppearance(Appearance(c.flags, c.transparency));
        EXPECT_EQ((shape->shapeFlags & KxOaCoreShape::kTransparent) != 0, c.transparent) << c.flags;
        EXPECT_EQ(shape->appearance->GetRefCount(), 1);
    }
    shape->SetAppearance(nullptr);
    EXPECT_FALSE(shape->shapeFlags & KxOaCoreShape::kTransparent);
}

TEST_F(KxOaCoreShapeSceneTest, AnOverrideKeepsOneSavedAppearanceUntilRestored) {
    KxOaCoreShape* shape = Shape(nullptr);
    KxOglAppearance* own = Appearance(0, 0);
    own->AddRef();
    KxOglAppearance* red = Appearance(1, 0.5f);
    red->AddRef();
    shape->SetAppearance(own);
    shape->SetOverrideAppearance(red);
    // The repeat must not save red as the shape's own appearance. Own then has two counts (test
    // and saved slot), and so does red (test and current slot).
    shape->SetOverrideAppearance(red);
    EXPECT_EQ(shape->savedAppearance, own);
    EXPECT_EQ(shape->appearance, red);
    EXPECT_TRUE(shape->IsBound());
    EXPECT_TRUE(shape->shapeFlags & KxOaCoreShape::kTransparent);
    EXPECT_EQ(own->GetRefCount(), 2);
    EXPECT_EQ(red->GetRefCount(), 2);
    // The saved count moves back to the current slot, so own stays at 2 while red drops to the
    // test's 1. The transparent bit is worked out again from own.
    shape->RestoreAppearance();
    EXPECT_EQ(shape->savedAppearance, nullptr);
    EXPECT_FALSE(shape->IsBound());
    EXPECT_EQ(shape->appearance, own);
    EXPECT_FALSE(shape->shapeFlags & KxOaCoreShape::kTransparent);
    EXPECT_EQ(own->GetRefCount(), 2);
    EXPECT_EQ(red->GetRefCount(), 1);
    // A second override over a first replaces it and keeps the first saved appearance.
    KxOglAppearance* blue = Appearance(0, 0);
    shape->SetOverrideAppearance(red);
    // Blue has no count from the test, so the shape alone keeps it alive. Red loses the shape's
    // count, and own stays saved.
    shape->SetOverrideAppearance(blue);
    EXPECT_EQ(shape->savedAppearance, own);
    EXPECT_EQ(red->GetRefCount(), 1);
    // Committing keeps the override for good.
    shape->CommitOverrides();
    // Committing drops the saved count of own, from 2 to 1, and there is nothing left to restore.
    EXPECT_EQ(shape->savedAppearance, nullptr);
    EXPECT_EQ(shape->appearance, blue);
    EXPECT_EQ(own->GetRefCount(), 1);
    KxOglNode::Release(own);
    KxOglNode::Release(red);
}

TEST_F(KxOaCoreShapeSceneTest, SettingTheHeldAppearanceAgainKeepsIt) {
    KxOaCoreShape* shape = Shape(nullptr);
    shape->SetAppearance(Appearance(1, 0.25f));
    KxOglAppearance* held = shape->appearance;
    ASSERT_EQ(held->GetRefCount(), 1);
    // The shape has the only count, so a setter that released the old appearance before taking the
    // new one would free the object it is about to store. The same holds for the two calls below.
    shape->SetAppearance(held);
    shape->SetAppearanceRef(held);
    shape->SetOverrideAppearance(held);
    EXPECT_EQ(shape->appearance, held);
    // Still 1 after the override call too: overriding with the current appearance does not save a
    // second count of it.
    EXPECT_EQ(held->GetRefCount(), 1);
    EXPECT_EQ(held->material->transparency, 0.25f);
    EXPECT_TRUE(shape->shapeFlags & KxOaCoreShape::kTransparent);
}

TEST_F(KxOaCoreShapeSceneTest, KeepOrderSortsALinkByChecksum) {
    const uint32_t checksums[] = {30, 10, 20};
    for (uint32_t checksum : checksums) {
        KxOglGeomRef* reference = Reference();
        // Set before adding, because the position is chosen from the checksum at that moment. The
        // list grows as 30, then 10 30, then 10 20 30.
        reference->checksum = checksum;
        KxOaCoreShape::AddToLink(Link(), Shape(reference), true);
    }
    const KxUPtrVector<KxOaCoreShape>& shapes = KxOaLinkAsGeometry(Link())->shapes;
    ASSERT_EQ(shapes.GetLength(), 3);
    EXPECT_EQ(shapes.GetAt(0)->GetGeometryRef()->checksum, 10u);
    EXPECT_EQ(shapes.GetAt(1)->GetGeometryRef()->checksum, 20u);
    EXPECT_EQ(shapes.GetAt(2)->GetGeometryRef()->checksum, 30u);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(shapes.GetAt(i)->link, Link());
    // A shape without a reference counts as checksum 0 and goes first; ordering stops behind it.
    KxOaCoreShape* bare = Shape(nullptr);
    KxOaCoreShape::AddToLink(Link(), bare, true);
    KxOglGeomRef* low = Reference();
    low->checksum = 1;
    KxOaCoreShape* last = Shape(low);
    KxOaCoreShape::AddToLink(Link(), last, true);
    EXPECT_EQ(shapes.GetAt(0), bare);
    EXPECT_EQ(shapes.GetAt(1), last);
    EXPECT_EQ(shapes.GetAt(2)->GetGeometryRef()->checksum, 10u);
    // Removal takes the first matching entry; a shape that goes leaves its list.
    KxOaCoreShape::RemoveFromLink(Link(), bare);
    EXPECT_EQ(shapes.GetLength(), 4);
    EXPECT_EQ(shapes.GetAt(0), last);
    // Cleared by hand after RemoveFromLink, whereas SetLink(nullptr) on the next shape does both
    // steps: the list goes from 4 to 3 and the link becomes null.
    bare->link = nullptr;
    last->SetLink(nullptr);
    EXPECT_EQ(shapes.GetLength(), 3);
    EXPECT_EQ(last->link, nullptr);
    // Added to another occurrence, a listed shape leaves the list of its old one.
    KxOaCoreShape* moving = Shape(Reference());
    KxOaCoreShape::AddToLink(Link(), moving, false);
    EXPECT_EQ(shapes.GetLength(), 4);
    auto* other = new KxOaExGeometry;
    m_partition->AddChild(other);
    // Starts from the partition's existing link, where SetUp passed null for the root, so that the
    // new node gets an occurrence under it.
    m_partition->BuildInstanceLinks(m_partition->GetFirstLink(), other, false);
    ASSERT_NE(other->GetFirstLink(), nullptr);
    KxOaCoreShape::AddToLink(other->GetFirstLink(), moving, false);
    EXPECT_EQ(shapes.GetLength(), 3);
    EXPECT_EQ(KxOaLinkAsGeometry(other->GetFirstLink())->shapes.GetLength(), 1);
    EXPECT_EQ(moving->link, other->GetFirstLink());
}

TEST_F(KxOaCoreShapeSceneTest, ClearingALinkLeavesItsShapesUnowned) {
    KxOaCoreShape* first = Shape(Reference());
    KxOaCoreShape* second = Shape(Reference());
    KxOaCoreShape::AddToLink(Link(), first, false);
    KxOaCoreShape::AddToLink(Link(), second, false);
    KxOaGeometryLink* occurrence = KxOaLinkAsGeometry(Link());
    // Called on one shape but empties the whole list, second included. The list keeps its storage,
    // while ClearLinkShapes below also gives that up.
    first->ClearOwnLinkShapes();
    EXPECT_EQ(occurrence->shapes.GetLength(), 0);
    EXPECT_GT(occurrence->shapes.GetCapacity(), 0);
    EXPECT_EQ(first->link, nullptr);
    EXPECT_EQ(second->link, nullptr);
    KxOaCoreShape::AddToLink(Link(), first, false);
    KxOaCoreShape::ClearLinkShapes(Link());
    EXPECT_EQ(occurrence->shapes.GetCapacity(), 0);
    EXPECT_EQ(first->link, nullptr);
    // A link freed with its tree lets its shapes go the same way.
    KxOaCoreShape::AddToLink(Link(), second, false);
    m_partition->ClearInstanceLinks(true);
    EXPECT_EQ(second->link, nullptr);
}

class CountingVisitor : public KxOcVisitor {
public:
    void VisitShape(KxOcShape*) override { ++visited; }
    int32_t visited = 0;
};

TEST_F(KxOaCoreShapeSceneTest, DetachDeletesTheShapesNoGroupHolds) {
    // Not made with Shape(), because detaching deletes it and TearDown would then delete it again.
    auto* loose = new KxOaCoreShape;
    loose->SetGeometryRef(Reference());
    KxOaCoreShape* pinned = Shape(Reference());
    // The pinned bit keeps the shape alive through the detach; it is only taken off the list and
    // its link cleared.
    pinned->flags |= KxOcBaseTraversable::ePinned;
    KxOaCoreShape::AddToLink(Link(), loose, false);
    KxOaCoreShape::AddToLink(Link(), pinned, false);
    CountingVisitor visitor;
    // The visitor is shown both shapes, the one deleted as well as the one kept.
    KxOaCoreShape::DetachLinkShapes(Link(), &visitor);
    EXPECT_EQ(visitor.visited, 2);
    EXPECT_EQ(KxOaLinkAsGeometry(Link())->shapes.GetLength(), 0);
    EXPECT_EQ(pinned->link, nullptr);
    // The loose shape went: its reference is held by the test alone again.
    EXPECT_EQ(m_references[0]->GetRefCount(), 1);
    EXPECT_EQ(m_references[1]->GetRefCount(), 2);
}

TEST_F(KxOaCoreShapeSceneTest, ChecksumsFollowTheGeometryWritten) {
    KxOglGeomRef* a = Reference();
    KxOglGeomRef* b = Reference();
    KxOglGeomRef* c = Reference();
    KxOglGeomRef* none = Reference();
    a->SetGeometry(scene_test::MakeStreamedGeometry({0, 0, 0, 1, 0, 0, 0, 1, 0}));
    // A separate object with the same coordinates as a's. Equal checksums therefore mean that the
    // contents count and not the address; c differs in a single coordinate.
    b->SetGeometry(scene_test::MakeStreamedGeometry({0, 0, 0, 1, 0, 0, 0, 1, 0}));
    c->SetGeometry(scene_test::MakeStreamedGeometry({0, 0, 0, 2, 0, 0, 0, 1, 0}));
    EXPECT_FALSE(KxOaCoreShape::HasChecksum(a));
    const uint32_t first = KxOaCoreShape::EnsureChecksum(a);
    EXPECT_NE(first, 0u);
    EXPECT_TRUE(KxOaCoreShape::HasChecksum(a));
    EXPECT_EQ(KxOaCoreShape::EnsureChecksum(b), first);
    EXPECT_NE(KxOaCoreShape::EnsureChecksum(c), first);
    // Zero stands for no checksum: a reference without geometry yields 0 and still reports none
    // afterwards.
    EXPECT_EQ(KxOaCoreShape::EnsureChecksum(none), 0u);
    EXPECT_FALSE(KxOaCoreShape::HasChecksum(none));
    EXPECT_FALSE(KxOaCoreShape::HasChecksum(nullptr));
    KxOaCoreShape::ResetChecksum(a);
    EXPECT_FALSE(KxOaCoreShape::HasChecksum(a));
    // Taking another shape's reference computes its checksum first.
    KxOaCoreShape* source = Shape(a);
    KxOaCoreShape* copy = Shape(nullptr);
    // The checksum of a was reset above, so finding the first value again below proves that this
    // call computed it.
    copy->SetGeometryRefFrom(source);
    EXPECT_EQ(copy->GetGeometryRef(), a);
    EXPECT_EQ(a->checksum, first);
    EXPECT_EQ(static_cast<KxOaFragment*>(source)->EnsureChecksum(), first);
}

TEST_F(KxOaCoreShapeSceneTest, ReplaceGeometryAnswersTheGeometryAlreadyThere) {
    KxOglGeomRef* reference = Reference();
    KxOaCoreShape* shape = Shape(reference);
    auto* first = scene_test::MakeStreamedGeometry({0, 0, 0});
    auto* second = scene_test::MakeStreamedGeometry({1, 1, 1});
    EXPECT_EQ(shape->ReplaceGeometry(first), nullptr);
    EXPECT_EQ(reference->PeekGeometry(), first);
    // The geometry already in place is returned as a sign that nothing changed. A real replacement
    // answers null, even when it displaces another geometry, as the next line shows.
    EXPECT_EQ(shape->ReplaceGeometry(first), first);
    EXPECT_EQ(shape->ReplaceGeometry(second), nullptr);
    EXPECT_EQ(shape->GetGeometry(), second);
}

TEST_F(KxOaCoreShapeSceneTest, MemoryCountsASharedRunTransformOncePerDictionary) {
    KxOglGeomRef* reference = Reference();
    KxOaCoreShape* first = Shape(reference);
    KxOaCoreShape* second = Shape(reference);
    KxOaCoreShape::AddToLink(Link(), first, false);
    KxOaCoreShape::AddToLink(Link(), second, false);
    auto* shared = new KxOaRunTransRot({1, 2, 3}, {0, 0, 0, 1});
    first->SetRunTransform(shared);
    second->SetRunTransform(shared);
    // Holds what has been counted already. Sharing one dictionary between calls makes the second
    // shape report 0 for the common run transform; a fresh one counts it again.
    KxUDict visited;
    EXPECT_EQ(first->GetMemoryUsage(&visited, -4, 0), shared->GetSize());
    EXPECT_EQ(second->GetMemoryUsage(&visited, -4, 0), 0u);
    KxUDict fresh;
    EXPECT_EQ(second->GetMemoryUsage(&fresh, -4, 0), shared->GetSize());
    // This selector counts the shape itself, which the dictionary does not hold yet, so the
    // earlier call with it changes nothing.
    EXPECT_EQ(second->GetMemoryUsage(&fresh, -2, 0), sizeof(KxOaCoreShape));
    // The link and its ancestors once; the reference once.
    KxUDict links;
    const uint64_t withAncestors = first->GetMemoryUsage(&links, -8, 0);
    EXPECT_EQ(second->GetMemoryUsage(&links, -8, 0), 0u);
    KxUDict own;
    // The 0x10 option leaves the ancestors out, hence the smaller sum. It needs its own
    // dictionary, since the link is already in the previous one and would add 0.
    const uint64_t linkAlone = first->GetMemoryUsage(&own, -8, 0x10);
    EXPECT_GT(withAncestors, linkAlone);
    // A lower bound of the link plus one pointer for each of the two listed shapes; the list may
    // have room for more.
    EXPECT_GE(linkAlone, sizeof(KxOaGeometryLink) + 2 * sizeof(void*));
    KxUDict all;
    const uint64_t total = first->GetMemoryUsage(&all, 0, 0);
    // Selector 0 adds up all the parts measured above, plus the geometry reference, so the total
    // cannot be less than their sum.
    EXPECT_GE(total, sizeof(KxOaCoreShape) + shared->GetSize() + withAncestors + reference->GetSize());
}

}  // namespace

}  // namespace core_shape_test
