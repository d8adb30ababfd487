/*
 * Checks where a shape ends up, and in which form it keeps its placement, as it is set, moved,
 * reverted, committed or updated from its nodes. The base fixture builds a small partition and a
 * counted geometry reference, and makes shapes that are either linked to the geometry node or free
 * of it. Tests set a transform, then compare the resulting matrix, the level flags and the
 * captured internal transform with values composed by hand. The node update fixture hands its
 * shapes to a dynamic root, and there a change to a node reaches the shapes only when the root is
 * updated. A separate fixture covers the internal transform classes on their own.
 */
#include "scene/core_shape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "graphics/geometry/geom_ref.h"
#include "math/matrix.h"
#include "math/rotation.h"
#include "scene/core_shape_testing.h"
#include "scene/geometry.h"
#include "scene/group.h"
#include "scene/instance_link.h"
#include "scene/internal_transform.h"
#include "scene/name_stream.h"
#include "scene/partition.h"
#include "scene/run_transform.h"
#include "scene/semantic_priority.h"
#include "scene/transform_attribute.h"
#include "viewer/dynamic_group.h"

namespace core_shape_placement_test {

namespace {

using scene_test::MakeReference;
using scene_test::TransformDistance;
using scene_test::TranslationOf;
using Node = KxOcBaseTraversable;

// The box is given as minimum then maximum in local coordinates, and the origin is the reference's
// translation, so a shape placed by its origin alone spans x from 100 to 101.
constexpr float kUnitBox[6] = {0, 0, 0, 1, 1, 1};
constexpr double kOrigin[3] = {100, 0, 0};

// A partition with a group G (a translation (0, 50, 0)) above one geometry node; shapes made here
// sit in the geometry node's occurrence.
class CoreShapePlacementTest : public ::testing::Test {
protected:
    // Names and the partition component are started before any node is made. The tree is complete
    // before the instance links are built, because Link() reads the link that this build gives the
    // geometry node.
    void SetUp() override {
        KxOaName::Initialise();
        KxOaPartition::Initialise();
        m_partition = new KxOaPartition(2);
        m_partition->AddRef();
        m_translation = new KxOaExTrans({0, 50, 0});
        m_group = new KxOaExGroup;
        m_group->AddAttribute(m_translation);
        m_geometry = new KxOaExGeometry;
        m_group->AddChild(m_geometry);
        m_partition->AddChild(m_group);
        m_partition->BuildInstanceLinks(nullptr, m_partition, false);
        m_reference = MakeReference(kUnitBox, kOrigin);
    }
    // Shapes go first, while the reference and the link they use still exist, and the partition
    // follows. The pool count is taken after that and before the components end, so a shape that a
    // test or its root failed to delete shows up as a nonzero byte count.
    void TearDown() override {
        for (KxOaCoreShape* shape : m_shapes) delete shape;
        KxOglNode::Release(m_reference);
        KxOaBase::Release(m_partition);
        EXPECT_EQ(KxOaCoreShape::GetPoolBytes(), 0u);
        KxOaPartition::Terminate();
        KxOaName::Terminate();
    }

    KxOaInstanceLink* Link() const { return m_geometry->GetFirstLink(); }

    // Owned by the test unless handed to a culling group (then take it out of m_shapes).
    KxOaCoreShape* Shape(bool linked = true) {
        auto* shape = new KxOaCoreShape;
        shape->SetGeometryRef(m_reference);
        // An unlinked shape has no node path, so its placement comes from its origin or its run
        // transform alone.
        if (linked) KxOaCoreShape::AddToLink(Link(), shape, false);
        m_shapes.push_back(shape);
        return shape;
    }

    // origin, then L (90 degrees about z), then the group's translation.
    static KxLTransform3f Rotation() {
        KxLRotation q;
        const KxLVec3f z = {0, 0, 1};
        KxLRotationSetAxisAngle(&q, &z, M_PI / 2);
        KxLMatrix3f m;
        KxLMatrix3fSetRotation(&m, &q);
        KxLTransform3f t;
        // The matrix is passed with the rotation trait, not the general linear one, to match the
        // kind of internal transform the tests expect to be captured.
        KxLTransform3f::MultiplyLinear(&t, &m, eKxLTraitsRotation);
        return t;
    }
    // Each step is applied after the ones before it. The local origin goes to (100, 0, 0), the
    // quarter turn carries it onto the y axis, and the group's translation then adds 50 to y.
    static KxLTransform3f NodePlacement() {
        KxLTransform3f t = TranslationOf(kOrigin[0], kOrigin[1], kOrigin[2]);
        const KxLTransform3f rotation = Rotation();
        KxLTransform3f::Multiply(&t, &rotation);
        const KxLVec3f p = {0, 50, 0};
        KxLTransform3f::Translate(&t, &p);
        return t;
    }
    // The placement differs from origin and path by the quarter turn only. The reset therefore
    // marks level 1 and leaves level 2 clear, and the turn is derived on demand until a move
    // captures it.
    KxOaCoreShape* PlacedShape() {
        KxOaCoreShape* shape = Shape();
        const KxLTransform3f placed = NodePlacement();
        shape->SetTransform(&placed);
        shape->ResetInternalTransforms(true);
        return shape;
    }
    static KxLTransform3f TransformOf(const KxOaCoreShape* shape) {
        KxLTransform3f t;
        shape->GetTransform(&t);
        return t;
    }

    // TearDown releases only the partition and the reference. The group, translation and geometry
    // pointers are plain views of nodes that hang below the partition.
    KxOaPartition* m_partition = nullptr;
    KxOaExGroup* m_group = nullptr;
    KxOaExTrans* m_translation = nullptr;
    KxOaExGeometry* m_geometry = nullptr;
    KxOglGeomRef* m_reference = nullptr;
    std::vector<KxOaCoreShape*> m_shapes;
};

TEST_F(CoreShapePlacementTest, ATranslationToTheOriginBecomesOriginPlacement) {
    KxOaCoreShape* shape = Shape(false);
    auto* fresh = new KxOaRunTranslation({100, 0, 0});
    shape->SetRunTransform(fresh);
    // The translation equals the reference's origin, so the shape needs no object for it and
    // records origin placement as a flag.
    EXPECT_EQ(shape->runTransform, nullptr);
    EXPECT_TRUE(shape->HasOriginPlacement());
    // Freed at once: its pool hands the same element out next.
    auto* next = new KxOaRunTranslation({100, 0, 1e-9});
    // Only the two addresses are compared; the first object is already gone and must not be read.
    EXPECT_EQ(static_cast<void*>(next), static_cast<void*>(fresh));
    KxLBox3f box;
    shape->GetBounds(&box);
    EXPECT_EQ(box.min.x, 100.0);
    EXPECT_EQ(box.min.y, 0.0);
    EXPECT_EQ(box.min.z, 0.0);
    EXPECT_EQ(box.max.x, 101.0);
    EXPECT_EQ(box.max.y, 1.0);
    EXPECT_EQ(box.max.z, 1.0);
    KxLTransform3f t = TransformOf(shape);
    EXPECT_EQ(t.traits, uint32_t(eKxLTraitsTranslation));
    EXPECT_EQ(t.affine.translation.x, 100.0);

    // Off the origin by 1e-9: held.
    shape->SetRunTransform(next);
    EXPECT_EQ(shape->runTransform, next);
    // The shape is the sole holder of the new object, which is why replacing it later frees it.
    EXPECT_EQ(next->GetRefCount(), 1u);
    EXPECT_FALSE(shape->HasOriginPlacement());
    shape->GetBounds(&box);
    // The comparison is exact, and single precision would round 1 + 1e-9 back to 1, so the bounds
    // have to be computed in double precision.
    EXPECT_EQ(box.max.z, 1.0 + 1e-9);
}

TEST_F(CoreShapePlacementTest, PassingTheHeldObjectBackKeepsItAlive) {
    KxOaCoreShape* shape = Shape(false);
    const KxLTransform3f placed = NodePlacement();
    shape->SetTransform(&placed);
    KxOaRunTransform* held = shape->runTransform;
    ASSERT_NE(held, nullptr);
    ASSERT_EQ(held->GetRefCount(), 1u);
    // The shape holds the only count. Releasing the old object before taking the new one would
    // destroy the very object passed in, and taking it without a release would leave the count at
    // 2.
    shape->SetRunTransform(held);
    EXPECT_EQ(shape->runTransform, held);
    EXPECT_EQ(held->GetRefCount(), 1u);
    EXPECT_LT(TransformDistance(TransformOf(shape), placed), 1e-12);
    // The only holder passes its plain translation back once the origin has come to equal it: the
    // object goes and origin placement takes over.
    shape->SetRunTransform(new KxOaRunTranslation({101, 0, 0}));
    // The origin is changed behind the shape's back, so the held translation (101, 0, 0) now
    // equals it. The shape notices only when a run transform is next set.
    m_reference->translation[0] = 101;
    shape->SetRunTransform(shape->runTransform);
    EXPECT_EQ(shape->runTransform, nullptr);
    EXPECT_TRUE(shape->HasOriginPlacement());
    KxLBox3f box;
    shape->GetBounds(&box);
    EXPECT_EQ(box.min.x, 101.0);
}

TEST_F(CoreShapePlacementTest, TheFirstMoveCapturesTheNodeLevelAndRevertRestoresIt) {
    KxOaCoreShape* shape = PlacedShape();
    EXPECT_TRUE(shape->shapeFlags & KxOaCoreShape::kLevel1);
    EXPECT_FALSE(shape->shapeFlags & KxOaCoreShape::kLevel2);
    const KxLTransform3f first = TranslationOf(5, 5, 5);
    // The second argument gives the mirrored state and the third asks for a dynamic run transform;
    // both are off here.
    shape->SetWorldTransform(&first, false, false);
    ASSERT_NE(shape->internalTransform, nullptr);
    EXPECT_EQ(shape->internalTransform->GetKind(), KxOaInternalTransform::kTranslationRotation);
    KxLTransform3f captured;
    EXPECT_FALSE(shape->internalTransform->GetTransform(&captured));
    // Level 1 is what is left of the placement once origin and path are taken out: the quarter
    // turn, with neither the 100 in x nor the 50 in y.
    EXPECT_LT(TransformDistance(captured, Rotation()), 1e-9);
    EXPECT_TRUE(shape->IsMoved());
    EXPECT_LT(TransformDistance(TransformOf(shape), first), 1e-12);

    // A second move keeps the captured object.
    KxOaInternalTransform* kept = shape->internalTransform;
    const KxLTransform3f second = TranslationOf(-7, 0, 2);
    shape->SetWorldTransform(&second, false, false);
    // Capturing again would derive the level from the transform that has already been moved, and
    // the revert below could no longer rebuild the node placement.
    EXPECT_EQ(shape->internalTransform, kept);

    // (4, 1) inverts (1, 4): the captured level followed by the path.
    KxLTransform3f up;
    KxLTransform3f down;
    // Levels count outwards from local coordinates: 0 to 1 is the origin, 1 to 2 is L, and 4 lies
    // above the whole path. So (1, 4) is the quarter turn followed by (0, 50, 0).
    shape->GetLevelTransform(1, 4, &up);
    shape->GetLevelTransform(4, 1, &down);
    KxLTransform3f round;
    KxLTransform3f::Product(&round, &up, &down);
    EXPECT_LT(TransformDistance(round, KxLTransform3f()), 1e-9);
    KxLTransform3f expectedUp = Rotation();
    const KxLVec3f p = {0, 50, 0};
    KxLTransform3f::Translate(&expectedUp, &p);
    EXPECT_LT(TransformDistance(up, expectedUp), 1e-9);

    shape->RevertTransform();
    EXPECT_FALSE(shape->IsMoved());
    EXPECT_LT(TransformDistance(TransformOf(shape), NodePlacement()), 1e-12);
    // After the revert the level is again implied by the restored transform, so the captured
    // object is dropped.
    EXPECT_EQ(shape->internalTransform, nullptr);
}

TEST_F(CoreShapePlacementTest, BothDerivedLevelsAreCapturedSoThatRevertRestoresThePlacement) {
    KxOaCoreShape* shape = PlacedShape();
    // The flag is raised by hand, since the placement itself needs only level 1. The move then
    // finds two derived levels to deal with.
    shape->SetShapeFlag(KxOaCoreShape::kLevel2, true);
    const KxLTransform3f moved = TranslationOf(5, 5, 5);
    shape->SetWorldTransform(&moved, false, false);
    // The first level is captured before the second, which then has nothing left to hold.
    ASSERT_NE(shape->internalTransform, nullptr);
    EXPECT_EQ(shape->internalTransform->GetKind(), KxOaInternalTransform::kTranslationRotation);
    EXPECT_EQ(shape->internalTransform->linked, nullptr);
    EXPECT_FALSE(shape->shapeFlags & KxOaCoreShape::kLevel2);
    shape->RevertTransform();
    EXPECT_LT(TransformDistance(TransformOf(shape), NodePlacement()), 1e-9);
}

TEST_F(CoreShapePlacementTest, CommitKeepsTheMoveAsADerivedSecondLevel) {
    KxOaCoreShape* shape = PlacedShape();
    const KxLTransform3f moved = TranslationOf(5, 5, 5);
    shape->SetWorldTransform(&moved, false, false);
    // The commit clears the moved state but not the transform. The difference between the node
    // chain and (5, 5, 5) becomes level 2, while the first level stays as captured.
    shape->CommitOverrides();
    EXPECT_FALSE(shape->IsMoved());
    EXPECT_TRUE(shape->shapeFlags & KxOaCoreShape::kLevel2);
    EXPECT_LT(TransformDistance(TransformOf(shape), moved), 1e-12);
    // The chain through the captured first level and the derived second one still ends at the move.
    KxLTransform3f chain;
    shape->GetLevelTransform(0, 1, &chain);
    KxLTransform3f rest;
    shape->GetLevelTransform(1, 4, &rest);
    KxLTransform3f::Multiply(&chain, &rest);
    // The path still adds 50 to y at the end, so the local origin has to stand at (5, -45, 5)
    // after level 2 for the chain to finish at (5, 5, 5).
    EXPECT_LT(TransformDistance(chain, moved), 1e-9);
    KxLTransform3f up;
    KxLTransform3f down;
    shape->GetLevelTransform(1, 4, &up);
    shape->GetLevelTransform(4, 1, &down);
    KxLTransform3f::Multiply(&up, &down);
    EXPECT_LT(TransformDistance(up, KxLTransform3f()), 1e-9);
}

TEST_F(CoreShapePlacementTest, UpdateTransformRewritesADynamicTransformInPlace) {
    KxOaCoreShape* shape = Shape();
    shape->SetRunTransform(new KxOaRunTranslation({100, 0, 0}));
    // The translation just set equals the origin, so no run transform is held at this point and
    // the dynamic form has to be built from origin placement.
    shape->MakeDynamic();
    ASSERT_TRUE(shape->HasDynamicTransform());
    KxOaRunTransform* dynamicForm = shape->runTransform;
    const KxLTransform3f delta = TranslationOf(1, 2, 3);
    shape->UpdateTransform(&delta);
    // The delta is applied on top of the current placement, (100, 0, 0) to (101, 2, 3), and
    // written into the same object, so pointers to the dynamic transform stay valid.
    EXPECT_EQ(shape->runTransform, dynamicForm);
    EXPECT_TRUE(shape->IsMoved());
    EXPECT_LT(TransformDistance(TransformOf(shape), TranslationOf(101, 2, 3)), 1e-12);
    // Static again: the same placement in the cheapest form.
    shape->MakeStatic();
    EXPECT_FALSE(shape->HasDynamicTransform());
    EXPECT_LT(TransformDistance(TransformOf(shape), TranslationOf(101, 2, 3)), 1e-12);
}

// The shape has a link but neither level flag, so a move has no derived level to save first, and
// the second dynamic move can reuse the object made by the first.
TEST_F(CoreShapePlacementTest, ADynamicMoveWithNothingToCaptureOverwritesInPlace) {
    KxOaCoreShape* shape = Shape();
    const KxLTransform3f first = TranslationOf(1, 0, 0);
    shape->SetWorldTransform(&first, false, true);
    ASSERT_TRUE(shape->HasDynamicTransform());
    KxOaRunTransform* dynamicForm = shape->runTransform;
    const KxLTransform3f second = TranslationOf(0, 3, 0);
    shape->SetWorldTransform(&second, true, true);
    EXPECT_EQ(shape->runTransform, dynamicForm);
    EXPECT_TRUE(shape->IsMirrored());
    EXPECT_LT(TransformDistance(TransformOf(shape), second), 1e-12);
}

TEST_F(CoreShapePlacementTest, ResetComparesTheNodeChainWithTheTransform) {
    KxOaCoreShape* shape = Shape();
    // Placed exactly where origin and path put it: no second level.
    KxLTransform3f placed = TranslationOf(100, 50, 0);
    // Origin (100, 0, 0) plus the group's (0, 50, 0) gives (100, 50, 0), so the node chain
    // explains the transform completely.
    shape->SetTransform(&placed);
    shape->ResetInternalTransforms(false);
    EXPECT_FALSE(shape->shapeFlags & KxOaCoreShape::kLevel2);
    // Elsewhere: a second level is needed.
    const KxLTransform3f elsewhere = TranslationOf(3, 3, 3);
    shape->SetTransform(&elsewhere);
    shape->ResetInternalTransforms(false);
    EXPECT_TRUE(shape->shapeFlags & KxOaCoreShape::kLevel2);
    // Mirrored alone differs too.
    shape->SetTransform(&placed);
    // The matrices agree again, but the node chain is not mirrored and the shape now is, which is
    // enough to need a second level.
    shape->SetShapeFlag(KxOaCoreShape::kMirrored, true);
    shape->ResetInternalTransforms(false);
    EXPECT_TRUE(shape->shapeFlags & KxOaCoreShape::kLevel2);
}

TEST_F(CoreShapePlacementTest, PlacementTransformsAreAppliedAboveLevelTwo) {
    KxOaCoreShape* shape = PlacedShape();
    const KxLTransform3f above = TranslationOf(0, 0, 9);
    // The given transform takes the place of the path, so the group's 50 in y drops out: the local
    // origin goes to (100, 0, 0), is turned onto the y axis and then rises by 9 in z.
    shape->SetPlacementTransform(&above, false, false);
    // (0, 2) is origin then L; the path above is replaced by the given transform.
    KxLTransform3f expected = TranslationOf(kOrigin[0], kOrigin[1], kOrigin[2]);
    const KxLTransform3f rotation = Rotation();
    KxLTransform3f::Multiply(&expected, &rotation);
    KxLTransform3f::Multiply(&expected, &above);
    EXPECT_LT(TransformDistance(TransformOf(shape), expected), 1e-9);
    EXPECT_TRUE(shape->IsMoved());
}

// Internal transforms live in the engine allocator, which the traversal component starts.
class InternalTransformTest : public ::testing::Test {
protected:
    void SetUp() override { KxOcTraversable::Init(); }
    void TearDown() override { KxOcTraversable::Term(); }
};

TEST_F(InternalTransformTest, CreateChoosesTheSmallestClass) {
    KxLTransform3f identity;
    // An unmirrored identity needs no object, so callers must be ready for null. The archive
    // writer falls back to an empty translation in that case.
    EXPECT_EQ(KxOaInternalTransform::Create(&identity, false), nullptr);
    const KxLTransform3f moved = TranslationOf(1, 2, 3);
    KxOaInternalTransform* translation = KxOaInternalTransform::Create(&moved, true);
    ASSERT_NE(translation, nullptr);
    EXPECT_EQ(translation->GetKind(), KxOaInternalTransform::kTranslation);
    KxLTransform3f out;
    // Create was given a mirrored state of true, yet the translation class reports false; the full
    // class below reports true for the same argument.
    EXPECT_FALSE(translation->GetTransform(&out));
    EXPECT_EQ(out.traits, uint32_t(eKxLTraitsTranslation));
    EXPECT_EQ(out.affine.translation.z, 3.0);
    KxLMatrix3f scale = {{2, 0, 0, 0, 3, 0, 0, 0, 4}};
    KxLTransform3f general;
    KxLTransform3f::MultiplyLinear(&general, &scale, eKxLTraitsGeneralLinear);
    KxOaInternalTransform* full = KxOaInternalTransform::Create(&general, true);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->GetKind(), KxOaInternalTransform::kDefault);
    EXPECT_TRUE(full->GetTransform(&out));
    EXPECT_EQ(out.traits, 23u);
    // Element 4 is the middle of the diagonal (2, 3, 4).
    EXPECT_EQ(out.affine.linear.m[4], 3.0);
    // The linked one goes with its owner.
    full->linked = translation;
    delete full;
    // An empty object has to be an unmirrored identity, because the archive writer stores one in
    // place of an identity level. The archive reader also starts from an empty object of the
    // stored kind and then fills it.
    for (int32_t kind : {0, 1, 2}) {
        KxOaInternalTransform* empty = KxOaInternalTransform::CreateOfKind(kind);
        ASSERT_NE(empty, nullptr);
        EXPECT_EQ(empty->GetKind(), kind);
        EXPECT_FALSE(empty->GetTransform(&out));
        EXPECT_LT(TransformDistance(out, KxLTransform3f()), 1e-15);
        delete empty;
    }
    // Kinds outside 0 to 2 give null, which the archive reader reports as bad data.
    EXPECT_EQ(KxOaInternalTransform::CreateOfKind(3), nullptr);
    EXPECT_EQ(KxOaInternalTransform::CreateOfKind(-1), nullptr);
}

// The same scene, its shapes held by a dynamic root that brings them up to date.
class CoreShapeNodeUpdateTest : public CoreShapePlacementTest {
protected:
    // The base scene comes first, since the attributes are added to its nodes and the shapes are
    // linked to its geometry. The final Settle clears the dirty bits left by this setup, so tests
    // start from an updated state.
    void SetUp() override {
        CoreShapePlacementTest::SetUp();
        m_mirror = new KxOaExTransform({{{-1, 0, 0, 0, 1, 0, 0, 0, 1}}, {0, 0, 0}}, 1);
        m_geometry->AddAttribute(m_mirror);
        m_group->AddAttribute(new KxOaExSemanticPriority(2.0));
        m_geometry->AddAttribute(new KxOaExSemanticPriority(4.0));
        // This is the weight that the priorities 2 and 4 on the path divide.
        m_reference->weight = 2.0f;
        m_root = new KxOcDynamicGroup;
        for (int32_t i = 0; i < 2; ++i) {
            KxOaCoreShape* shape = Shape();
            m_shapes.pop_back();  // the root owns it
            // Both shapes share one link but start at (0, 0, 0) and (1, 0, 0), away from where the
            // nodes would put them, so a placement taken from the nodes can be told apart.
            const KxLTransform3f placed = TranslationOf(i, 0, 0);
            shape->SetTransform(&placed);
            m_root->InsertChild(shape);
            m_linkShapes.push_back(shape);
        }
        Settle();
    }
    void TearDown() override {
        // The root owns the shapes and must go before the base teardown, which releases the
        // partition they are linked into and expects the shape pool to be empty.
        delete m_root;
        CoreShapePlacementTest::TearDown();
    }
    // Runs one update from the root with its own flags, then checks that no shape is left dirty.
    // Node changes have to be made before this call to be seen by the checks after it.
    void Settle() {
        m_root->Update(m_root->flags);
        for (KxOaCoreShape* shape : m_linkShapes) EXPECT_EQ(shape->flags & Node::eDirtyMask, 0u);
    }
    // origin, the geometry node's mirror, then the group's translation.
    KxLTransform3f FromNodes(double groupY) const {
        // The local origin goes to (100, 0, 0), the mirror takes it to (-100, 0, 0) and the group
        // raises it in y: a groupY of 60 ends at (-100, 60, 0).
        KxLTransform3f t = TranslationOf(kOrigin[0], kOrigin[1], kOrigin[2]);
        KxLMatrix3f mirror = {{-1, 0, 0, 0, 1, 0, 0, 0, 1}};
        KxLTransform3f::MultiplyLinear(&t, &mirror, eKxLTraitsGeneralLinear);
        const KxLVec3f p = {0, groupY, 0};
        KxLTransform3f::Translate(&t, &p);
        return t;
    }

    KxOaExTransform* m_mirror = nullptr;
    KxOcDynamicGroup* m_root = nullptr;
    std::vector<KxOaCoreShape*> m_linkShapes;
};

TEST_F(CoreShapeNodeUpdateTest, NodeFlagBitsBecomeTraversableFlags) {
    struct Case {
        uint8_t byte;
        uint32_t flags;
    };
    // The value 0x17 is the four single bits together. The closing 0x00 expects all four flags to
    // be clear again, so an update must replace the flags and not only add to them.
    const Case cases[] = {
        {0x01, Node::eHidden},
        {0x02, Node::eDrawFirst},
        {0x04, Node::eIgnoreClip},
        {0x10, Node::eUnpickable},
        {0x17, Node::eHidden | Node::eDrawFirst | Node::eIgnoreClip | Node::eUnpickable},
        {0x00, 0},
    };
    const uint32_t all = Node::eHidden | Node::eDrawFirst | Node::eIgnoreClip | Node::eUnpickable;
    for (const Case& c : cases) {
        m_geometry->SetExtraByte(c.byte);
        Settle();
        for (KxOaCoreShape* shape : m_linkShapes) EXPECT_EQ(shape->flags & all, c.flags) << int(c.byte);
    }
    // A group's byte reaches the shapes below it as well.
    m_group->SetExtraByte(0x02);
    Settle();
    // The last case left the geometry node's byte at 0, so the flag can have come only from the
    // group.
    for (KxOaCoreShape* shape : m_linkShapes) EXPECT_EQ(shape->flags & all, Node::eDrawFirst);
}

TEST_F(CoreShapeNodeUpdateTest, PrioritiesOnThePathDivideTheWeight) {
    m_geometry->SetFlags(0x20);
    Settle();
    // The two priorities multiply along the path: 2 / (2 * 4) = 0.25.
    for (KxOaCoreShape* shape : m_linkShapes) EXPECT_DOUBLE_EQ(shape->priorityScale, 2.0 / 8.0);
}

TEST_F(CoreShapeNodeUpdateTest, ATransformChangePlacesTheShapesFromTheNodes) {
    const KxLTransform3f away = TranslationOf(9, 9, 9);
    // One shape is moved by hand first, to show that a node transform change discards the move and
    // places both shapes from the nodes alike.
    m_linkShapes[0]->SetWorldTransform(&away, false, false);
    Settle();
    m_translation->SetTranslation({0, 60, 0});
    // The flag announces the new translation to the next update, so it is set after the change and
    // before Settle.
    m_group->SetFlags(1);
    Settle();
    for (KxOaCoreShape* shape : m_linkShapes) {
        EXPECT_LT(TransformDistance(TransformOf(shape), FromNodes(60)), 1e-12);
        EXPECT_TRUE(shape->IsMirrored());
        EXPECT_FALSE(shape->IsMoved());
    }
}

TEST_F(CoreShapeNodeUpdateTest, APartitionPlacementIsFollowedByEveryShape) {
    // Nothing in the group has changed; the flag alone makes the update place both shapes from the
    // nodes, which leaves them mirrored at FromNodes(50).
    m_group->SetFlags(1);
    Settle();
    const KxLTransform3f away = TranslationOf(9, 9, 9);
    m_linkShapes[0]->SetWorldTransform(&away, false, false);
    Settle();
    const KxLTransform3f lift = TranslationOf(0, 0, 7);
    // The change is applied on top of the shapes' current placement and toggles their mirrored
    // state: the unmirrored shape becomes mirrored and the mirrored one does not stay so. It has
    // to remain set until Settle has run and is cleared afterwards.
    m_partition->SetPlacementChange(&lift, 1);
    m_partition->SetFlags(1);
    Settle();
    m_partition->SetPlacementChange(nullptr, 0);
    // The hand-made move is kept and lifted with the partition, (9, 9, 9) plus (0, 0, 7), and the
    // shape still counts as moved.
    EXPECT_LT(TransformDistance(TransformOf(m_linkShapes[0]), TranslationOf(9, 9, 16)), 1e-12);
    EXPECT_TRUE(m_linkShapes[0]->IsMirrored());
    EXPECT_TRUE(m_linkShapes[0]->IsMoved());
    KxLTransform3f lifted = FromNodes(50);
    KxLTransform3f::Multiply(&lifted, &lift);
    EXPECT_LT(TransformDistance(TransformOf(m_linkShapes[1]), lifted), 1e-12);
    EXPECT_FALSE(m_linkShapes[1]->IsMirrored());
    EXPECT_FALSE(m_linkShapes[1]->IsMoved());
    // The root's box follows the shapes.
    KxLBox3f box;
    m_linkShapes[0]->GetBounds(&box);
    // The unit box starts at z = 0, so the shape's transform (9, 9, 16) puts its lowest z at 16.
    EXPECT_EQ(box.min.z, 16.0);
}

}  // namespace

}  // namespace core_shape_placement_test
