/*
 * Exercises avatar sets and the avatar rig on partitions built in memory; even the folder tests
 * touch empty files and answer the loads from a table. A partition enters a set through AddModel,
 * ComputeExtent then records the tallest height, and ChooseModel scales against that height, so
 * the tests keep that order. The rig's Place takes the choice of the set the viewpoint names, or
 * falls back to the collision volume. The expected numbers hang together: a change to Figure's
 * box, ThirdPerson's defaults or the colour in Model moves results in several tests.
 */
#include "scene/avatar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "graphics/appearance/appearance.h"
#include "graphics/appearance/material.h"
#include "runtime/sys_file.h"
#include "scene/graph_testing.h"
#include "scene/volume_geometry.h"
#include "scene/volume_geometry_testing.h"
#include "testing/temp_dir.h"
#include "viewer/collision_volume.h"
#include "viewer/viewpoint.h"

namespace avatar_test {

namespace {

using scene_test::ForwardedGeometry;

// Model boxes come from single-precision geometry bounds.
constexpr double kTolerance = 1e-6;

// A NaN coordinate fails here too, since EXPECT_NEAR compares the absolute difference and a
// comparison with NaN is false.
void ExpectPoint(const KxLVec3f& actual, const KxLVec3f& expected) {
    EXPECT_NEAR(actual.x, expected.x, kTolerance);
    EXPECT_NEAR(actual.y, expected.y, kTolerance);
    EXPECT_NEAR(actual.z, expected.z, kTolerance);
}

void ExpectBox(const KxLBox3f& box, const KxLVec3f& min, const KxLVec3f& max) {
    ExpectPoint(box.min, min);
    ExpectPoint(box.max, max);
}

// Tests check a placement by where it sends known points of the model, not by its matrix entries,
// so they do not depend on how the transform stores its scale and turn.
KxLVec3f Placed(const KxLVec3f& point, const KxLTransform3f& transform) {
    KxLVec3f out;
    KxLTransform3f::TransformPoint(&out, &point, &transform);
    return out;
}

// A viewer whose collision volume is an ellipsoid lying along x, wherever the viewpoint is.
class EllipsoidViewer : public KxOaViewerCollisionVolume {
public:
    // Every value differs from what the viewpoint alone would give: the centre is away from the
    // camera at (10, 0, 5) and the axis is not vertical. A rig that computed the volume itself,
    // without asking the viewer, would miss these numbers.
    void SetVolume(const KxNvViewPoint&, KxOaVolumeShape* volume) const override {
        volume->shapeMode = 1;
        volume->radius = 0.5;
        volume->height = 2.0;
        volume->centre = {1, 2, 3};
        volume->axis = {1, 0, 0};
    }
};

// A third-person viewpoint at (10, 0, 5) looking along -z, of the avatar named name.
KxNvViewPoint ThirdPerson(const char* name, double height = 1.8, double actualHeight = 1.6) {
    // The defaults are picked against the figures of 1.5 and 1.8: the height 1.8 equals the
    // tallest, so the scale is 1, and the actual height 1.6 lies between the two, so the shorter
    // one is chosen.
    KxNvViewPoint viewpoint;
    // Both bits matter: without eViewer the viewpoint does not count as third person, even though
    // the camera mode below says so.
    viewpoint.mask = KxNvViewPoint::eCamera | KxNvViewPoint::eViewer;
    viewpoint.camera.position = {10, 0, 5};
    viewpoint.viewer.cameraMode = KxNvViewerSettings::eThirdPerson;
    viewpoint.viewer.height = height;
    viewpoint.viewer.actualHeight = actualHeight;
    viewpoint.viewer.SetAvatar(name);
    return viewpoint;
}

// Models of geometry nodes whose pieces hold real geometry; the test's references hold them.
class KxOaAvatarTest : public scene_test::GraphPassTest {
protected:
    // Placements scale: the pool of scaled run transforms keeps its block for the process, so it
    // takes it before the count starts.
    void SetUp() override {
        GraphPassTest::SetUp();
        KxLTransform3f scaled;
        // The same stretch that a placement gives a Figure: the viewer's radius 0.3 over the half
        // width 0.2 is 1.5 in x and z, while the height stays at 1.
        const KxLVec3f scale = {1.5, 1, 1.5};
        KxLMatrix3f linear;
        KxLMatrix3fSetScale(&linear, &scale);
        KxLTransform3f::MultiplyLinear(&scaled, &linear, eKxLTraitsGeneralLinear);
        const KxLVec3f offset = {1, 2, 3};
        KxLTransform3f::Translate(&scaled, &offset);
        KxOaBase::DropFloating(KxOaRunTransform::Create(&scaled));
        // Read last, after the transform is dropped, so that the baseline holds the pool's block
        // but not the transform itself. Read earlier, the block would look like a leak in
        // whichever test places a model first.
        m_allocated = KxUMemory::GetAllocatedBytes();
    }
    // A built model of one geometry node with a piece of the box and a material, occurring under
    // two groups so that two shapes share the piece's reference; nobody holds it.
    KxOaPartition* Model(KxLVec3f min, KxLVec3f max) {
        KxOglGeomRef* reference = Reference(min, max);
        reference->SetGeometry(new ForwardedGeometry);
        auto* node = new KxOaExGeometry;
        SetPieces(node, {reference});
        auto* material = new KxOaExMaterial;
        material->EnableDependents(true);
        // The opacity test reads this 0.5 back to tell a shape's own appearance from the override,
        // whose value there is 0.25.
        material->Values().diffuse[1] = 0.5;
        node->AddAttribute(material);
        auto* partition = new KxOaPartition(2);
        partition->AddChild(Group(nullptr, node));
        // The same node a second time, not a copy: this is what gives two shapes over one geometry
        // reference.
        partition->AddChild(Group(nullptr, node));
        // EXPECT, because the ASSERT macros return without a value and so only compile in
        // functions that return void.
        EXPECT_EQ(partition->BuildHierarchy(0, nullptr, nullptr), 1);
        return partition;
    }
    // A model of the height whose half width is 0.2, standing on (2, 1, 3).
    KxOaPartition* Figure(double height) { return Model({2, 1, 3}, {2.4, 1 + height, 3.3}); }

    // Collects the shapes leaf by leaf in the order of the iterator. Callers compare two such
    // lists by pointer, so the order counts as well as the shapes.
    static std::vector<KxOaCoreShape*> ShapesBelow(KxOaInstanceLink* link) {
        std::vector<KxOaCoreShape*> shapes;
        for (KxOaLeafIterator leaves(link); leaves.current; leaves.Next()) {
            const KxUPtrVector<KxOaCoreShape>& listed = KxOaLinkAsGeometry(leaves.current)->shapes;
            for (int32_t i = 0; i < listed.GetLength(); ++i) shapes.push_back(listed.GetAt(i));
        }
        return shapes;
    }
    // A shape wrapped exactly once: its geometry is a wrapper around one that is none.
    static void ExpectWrappedOnce(KxOaCoreShape* shape) {
        KxOglGeometry* geometry = shape->geometryRef->GetGeometry(0);
        // The assertion guards the static_cast below; it leaves only this helper, and the calling
        // test runs on.
        ASSERT_TRUE(KxOaGLWrapperGeometry::IsWrapper(geometry));
        KxOglGeometry* wrapped = static_cast<KxOaGLWrapperGeometry*>(geometry)->GetWrapped();
        // A wrapper inside the wrapper is not a ForwardedGeometry, so wrapping twice gives null
        // here.
        EXPECT_NE(dynamic_cast<ForwardedGeometry*>(wrapped), nullptr);
    }
};

TEST_F(KxOaAvatarTest, ModelsAreSizedWrappedOnceAndKeptAsideForTheScene) {
    const struct {
        const char* name;
        KxLVec3f min, max;
        double height, halfWidth;
    } cases[] = {
        {"wider in z than high", {0, 0, 0}, {1.0, 1.2, 3.0}, 3.0, 1.5},
        {"taller than wide", {-1, 2, 0}, {-0.6, 3.8, 0.3}, 1.8, 0.2},
    };
    // The half width is half the larger of the x and z sizes, and the height is at least twice
    // that. In the first case z gives 3.0 / 2 = 1.5, so the height is 3.0 although the box is only
    // 1.2 high. In the second x gives 0.4 / 2 = 0.2, and the real height 1.8 stands.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KxOaPartition* partition = Hold(Model(c.min, c.max));
        // Listed before AddModel, because the partition has no hierarchy to walk afterwards. The
        // same shapes live on in the fragments, so the pointers can still be used below.
        const std::vector<KxOaCoreShape*> shapes = ShapesBelow(partition->GetFirstLink());
        ASSERT_EQ(shapes.size(), 2u);
        // The shared reference is the point of this setup: AddModel meets it once for each shape
        // and must wrap its geometry only the first time.
        ASSERT_EQ(shapes[0]->geometryRef, shapes[1]->geometryRef);
        KxOaAvatarSet set;
        ASSERT_TRUE(set.AddModel(partition));
        ASSERT_EQ(set.Models().GetLength(), 1);
        const KxOaAvatarModel* model = set.Models().GetAt(0);
        EXPECT_EQ(model->model, partition);
        // One count is the test's and one is the set's.
        EXPECT_EQ(partition->GetRefCount(), 2u);
        EXPECT_NEAR(model->height, c.height, kTolerance);
        EXPECT_NEAR(model->halfWidth, c.halfWidth, kTolerance);
        ExpectBox(model->box, c.min, c.max);
        for (KxOaCoreShape* shape : shapes) {
            ExpectWrappedOnce(shape);
            EXPECT_EQ(shape->flags & KxOcBaseTraversable::eKindMask, 0x1f0000u);
        }
        // Taken apart for the scene: the shapes wait as fragments over the kept tree.
        EXPECT_EQ(partition->GetHierarchy(), nullptr);
        EXPECT_NE(partition->GetPendingRootLink(), nullptr);
        EXPECT_EQ(partition->Fragments().GetLength(), 2);
        EXPECT_EQ(partition->GetExtraByte() & 0x06, 0x06);

        // Built again from its fragments and added a second time: nothing is wrapped twice.
        ASSERT_EQ(partition->BuildHierarchy(1, nullptr, nullptr), 1);
        // The rebuild brings back the same shape objects, not new ones, so the second AddModel
        // really meets geometry that is wrapped already.
        ASSERT_EQ(ShapesBelow(partition->GetFirstLink()), shapes);
        ASSERT_TRUE(set.AddModel(partition));
        // The set does not look for duplicates: the same partition now stands in it twice, and the
        // extent is unchanged by that.
        EXPECT_EQ(set.Models().GetLength(), 2);
        for (KxOaCoreShape* shape : shapes) ExpectWrappedOnce(shape);
        ASSERT_TRUE(set.ComputeExtent());
        EXPECT_NEAR(set.GetTallestHeight(), c.height, kTolerance);
        EXPECT_NEAR(set.GetWidestHalfWidth(), c.halfWidth, kTolerance);
    }
}

TEST_F(KxOaAvatarTest, EmptyAndFlatModelsAreDroppedAndAnEmptySetHasNoExtent) {
    const struct {
        const char* name;
        bool geometry;
        KxLVec3f min, max;
    } cases[] = {
        {"no geometry", false, {}, {}},
        {"a vertical line", true, {1, 0, 1}, {1, 1.8, 1}},
        {"flat in x and z, with a NaN height", true, {1, 0, 1}, {1, NAN, 1}},
        {"wide in x, with a NaN depth", true, {1, 0, 1}, {1.4, 1.8, NAN}},
    };
    // A comparison with NaN is false, so a check that only asks whether the box is flat would let
    // a NaN size through. The last two cases cover both ways in: a NaN height over a base of size
    // 0, and a NaN depth beside a good width of 0.4.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KxOaPartition* partition = c.geometry ? Hold(Model(c.min, c.max)) : Hold(new KxOaPartition(2));
        KxOaAvatarSet set;
        EXPECT_FALSE(set.AddModel(partition));
        EXPECT_TRUE(set.Models().IsEmpty());
        EXPECT_FALSE(set.ComputeExtent());
        // Only the test's own count is left, so a refusal neither keeps a reference nor takes away
        // one that it does not own.
        EXPECT_EQ(partition->GetRefCount(), 1u);
        // Left as it was: not taken apart, not marked.
        EXPECT_EQ(partition->GetExtraByte(), 0);
        EXPECT_EQ(partition->GetPendingRootLink(), nullptr);
        KxLTransform3f placement;
        EXPECT_EQ(set.ChooseModel(ThirdPerson("x"), KxNvCamera(), &placement), nullptr);
    }
    // A partition nobody holds goes with the refusal (the fixture counts the allocator).
    KxOaAvatarSet set;
    EXPECT_FALSE(set.AddModel(new KxOaPartition(2)));
}

TEST_F(KxOaAvatarTest, ChoiceScalesTheTallestFittingModelToTheViewpoint) {
    KxOaAvatarSet set;
    ASSERT_TRUE(set.AddModel(Figure(1.5)));
    ASSERT_TRUE(set.AddModel(Figure(1.8)));
    ASSERT_TRUE(set.ComputeExtent());
    EXPECT_NEAR(set.GetTallestHeight(), 1.8, kTolerance);
    const struct {
        const char* name;
        double height, actualHeight;
        double chosenHeight, s, offset;
    } cases[] = {
        {"the shorter model fits the actual height", 1.8, 1.6, 1.5, 1.0, -0.1},
        {"none fits: the shortest scaled down", 1.8, 1.0, 1.5, 1 / 1.5, 0.0},
        {"the taller model fits exactly", 1.8, 1.8, 1.8, 1.0, 0.0},
        {"a smaller viewer scales both", 0.9, 1.0, 1.8, 0.5, -0.1},
    };
    // The scale is the viewpoint's height over the tallest model, and the tallest model that fits
    // the actual height after scaling wins. With 0.9 / 1.8 = 0.5 the figures measure 0.75 and 0.9;
    // both fit 1.0, so the 1.8 model is taken, and its top is lowered by 0.9 - 1.0 = -0.1. When
    // none fits, as at 1.0 with scale 1, the 1.5 model is shrunk by 1 / 1.5 to exactly 1.0 and the
    // offset is 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const KxNvViewPoint viewpoint = ThirdPerson("x", c.height, c.actualHeight);
        KxLTransform3f placement;
        // The set has no name here and still answers: matching the viewpoint's avatar name is left
        // to the rig.
        const KxOaAvatarModel* model = set.ChooseModel(viewpoint, viewpoint.camera, &placement);
        ASSERT_NE(model, nullptr);
        EXPECT_NEAR(model->height, c.chosenHeight, kTolerance);
        // The top centre goes to the eye height (0.15) plus the offset above the camera, the
        // bottom s times the height below it, the side the viewer's radius (0.3) off the centre.
        const double top = 0.15 + c.offset;
        const KxLVec3f camera = viewpoint.camera.position;
        ExpectPoint(Placed({2.2, 1 + model->height, 3.15}, placement), {camera.x, camera.y + top, camera.z});
        ExpectPoint(Placed({2.2, 1, 3.15}, placement),
                    {camera.x, camera.y + top - c.s * model->height, camera.z});
        // The width does not follow s: 0.2 from the centre becomes 0.3 in all four cases, a factor
        // of 1.5 even where the height is halved.
        ExpectPoint(Placed({2.4, 1 + model->height, 3.15}, placement),
                    {camera.x + 0.3, camera.y + top, camera.z});
    }
}

TEST_F(KxOaAvatarTest, TheModelTurnsItsFrontAwayFromTheView) {
    KxOaAvatarSet set;
    ASSERT_TRUE(set.AddModel(Figure(1.8)));
    ASSERT_TRUE(set.ComputeExtent());
    KxNvViewPoint viewpoint = ThirdPerson("x", 1.8, 1.8);
    // Looking along +x: turned a quarter about y.
    const KxLVec3f up = {0, 1, 0};
    // A turn of -90 degrees about y takes the default view direction -z to +x.
    KxLRotationSetAxisAngle(&viewpoint.camera.rotation, &up, -M_PI / 2);
    ExpectPoint(viewpoint.camera.GetViewDir(), {1, 0, 0});
    KxLTransform3f placement;
    ASSERT_NE(set.ChooseModel(viewpoint, viewpoint.camera, &placement), nullptr);
    const KxLVec3f top = Placed({2.2, 2.8, 3.15}, placement);
    // The model's front (+z) points back along -x, its right side (+x) along +z.
    const KxLVec3f front = Placed({2.2, 2.8, 3.25}, placement);
    const KxLVec3f side = Placed({2.3, 2.8, 3.15}, placement);
    // The depth is stretched like the width: 0.1 in front of the centre becomes 0.1 * 1.5 = 0.15.
    ExpectPoint({front.x - top.x, front.y - top.y, front.z - top.z}, {-0.15, 0, 0});
    ExpectPoint({side.x - top.x, side.y - top.y, side.z - top.z}, {0, 0, 0.15});
    ExpectPoint(top, {10, 0.15, 5});
}

// A scene with a rig; the rig goes before the scene.
class KxOaAvatarRigTest : public KxOaAvatarTest {
protected:
    void SetUp() override {
        // The base goes first, so that everything the rig allocates comes after the baseline and
        // has to be given back by the end of the test.
        KxOaAvatarTest::SetUp();
        scene = Hold(new KxOaPartition(2));
        rig = new KxOaAvatarRig(scene);
    }
    void TearDown() override {
        delete rig;
        KxOaAvatarTest::TearDown();
    }
    // A set named "walker" of the two figures.
    KxOaAvatarSet* Walker() {
        // The order of adding fixes the indexes the tests use: model 0 is the 1.5 figure and model
        // 1 the 1.8 one. The rig owns the set afterwards, so no test deletes it.
        auto* set = new KxOaAvatarSet;
        set->name.Assign("walker");
        EXPECT_TRUE(set->AddModel(Figure(1.5)));
        EXPECT_TRUE(set->AddModel(Figure(1.8)));
        EXPECT_TRUE(set->ComputeExtent());
        rig->AddAvatarSet(set);
        return set;
    }

    KxOaPartition* scene = nullptr;
    KxOaAvatarRig* rig = nullptr;
};

TEST_F(KxOaAvatarRigTest, TheRigHangsInTheSceneWithItsTransformAndMaterial) {
    KxOaExGroup* group = rig->GetRigGroup();
    ASSERT_EQ(scene->GetChildCount(), 1);
    EXPECT_EQ(scene->GetChild(0), group);
    ASSERT_EQ(group->GetAttributeCount(), 2);
    EXPECT_EQ(group->GetAttribute(0), rig->GetRigTransform());
    EXPECT_EQ(group->GetAttribute(1), rig->GetRigMaterial());
    ASSERT_NE(rig->GetRigTransform()->GetDependents(), nullptr);
    EXPECT_EQ(rig->GetRigTransform()->GetDependents()->GetLength(), 1);
    const KxOaMaterialValues& red = rig->GetRigMaterial()->Values();
    EXPECT_EQ(red.ambient[0], 1.0);
    EXPECT_EQ(red.diffuse[0], 1.0);
    EXPECT_EQ(red.diffuse[2], 0.0);
    EXPECT_EQ(red.emissive[0], 0.25);
    KxOaVolumeGeometry* volume = rig->GetVolumeNode();
    EXPECT_EQ(volume->GetExtraByte() & 0x06, 0x06);
    ASSERT_EQ(volume->GetAttributeCount(), 1);
    auto* blue = dynamic_cast<KxOaExMaterial*>(volume->GetAttribute(0));
    ASSERT_NE(blue, nullptr);
    EXPECT_NE(blue->GetDependents(), nullptr);
    EXPECT_EQ(blue->Values().diffuse[2], 1.0);
    EXPECT_EQ(blue->Values().emissive[2], 0.25);
    // The volume node exists from the start but joins the group only when a placement needs it.
    EXPECT_EQ(group->GetChildCount(), 0);
    EXPECT_EQ(rig->GetCurrentModel(), nullptr);
}

TEST_F(KxOaAvatarRigTest, OutsideThirdPersonNothingIsPlaced) {
    Walker();
    KxNvViewPoint withoutViewer = ThirdPerson("walker");
    withoutViewer.mask = KxNvViewPoint::eCamera;
    KxNvViewPoint firstPerson = ThirdPerson("walker");
    firstPerson.viewer.cameraMode = KxNvViewerSettings::eFirstPerson;
    KxOaViewerCollisionVolume viewer;
    // Mode 1 differs from the rig's initial 0, so a Place that copied the mode before refusing the
    // viewpoint would be caught. In the same way a transform that was set too early would show the
    // camera's x of 10 instead of 0.
    viewer.SetAppearanceMode(1);
    for (const KxNvViewPoint* viewpoint : {&withoutViewer, &firstPerson}) {
        EXPECT_EQ(rig->Place(viewer, *viewpoint), nullptr);
        EXPECT_EQ(rig->GetRigGroup()->GetChildCount(), 0);
        EXPECT_EQ(rig->GetCurrentModel(), nullptr);
        EXPECT_EQ(rig->GetAppearanceMode(), 0);
        EXPECT_EQ(rig->GetRigTransform()->GetTranslation().x, 0.0);
    }
}

TEST_F(KxOaAvatarRigTest, AnUnknownAvatarShowsTheCollisionVolumeAtItsCentre) {
    Walker();
    const KxOaViewerCollisionVolume standing;
    const EllipsoidViewer own;
    const struct {
        const char* name;
        const KxOaViewerCollisionVolume* viewer;
        int32_t mode;
        KxLVec3f centre;
    } cases[] = {
        {"the standing capsule", &standing, 0, {10, 0.15 - 0.8, 5}},
        {"a viewer's own volume", &own, 1, {1, 2, 3}},
    };
    // The capsule's top is at the eye height 0.15 above the camera and its centre half the actual
    // height lower, 1.6 / 2 = 0.8. The second pass reuses the volume node, so the group must still
    // have one child.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KxOaNode* node = rig->Place(*c.viewer, ThirdPerson("runner"));
        EXPECT_EQ(node, rig->GetVolumeNode());
        EXPECT_EQ(rig->GetCurrentModel(), node);
        ASSERT_EQ(rig->GetRigGroup()->GetChildCount(), 1);
        EXPECT_EQ(rig->GetRigGroup()->GetChild(0), node);
        const KxOaVolumeGeometry* volume = rig->GetVolumeNode();
        EXPECT_EQ(volume->shapeMode, c.mode);
        // The position is carried by the rig transform alone; a centre left in the node as well
        // would move the volume twice.
        ExpectPoint(volume->centre, {0, 0, 0});
        ExpectPoint(rig->GetRigTransform()->GetTranslation(), c.centre);
        EXPECT_TRUE(KxLMatrix3fIsIdentity(&rig->GetRigTransform()->GetLinear()));
    }
    // The rig draws the volume where the rig transform puts it.
    scene->UpdateHierarchy(0, nullptr);
    KxLBox3f box;
    scene->ComputeBoundingBox(false, &box);
    // This is the last case of the table, the ellipsoid, so new cases belong before it. The box
    // reaches 2 each way from the centre (1, 2, 3), in y and z as much as along the volume's x
    // axis.
    ExpectBox(box, {-1, 0, 1}, {3, 4, 5});
}

TEST_F(KxOaAvatarRigTest, ANamedAvatarShowsItsChosenModelUntilHiddenOrCleared) {
    KxOaAvatarSet* set = Walker();
    KxOaViewerCollisionVolume viewer;
    const KxNvViewPoint viewpoint = ThirdPerson("walker");
    KxOaNode* node = rig->Place(viewer, viewpoint);
    ASSERT_EQ(node, set->Models().GetAt(0)->model);
    ASSERT_EQ(rig->GetRigGroup()->GetChildCount(), 1);
    EXPECT_EQ(rig->GetRigGroup()->GetChild(0), node);
    KxLTransform3f expected;
    set->ChooseModel(viewpoint, viewpoint.camera, &expected);
    KxLAffine3f affine;
    KxLTransform3f::GetAffineMatrix(&expected, &affine);
    // Compared exactly, since the rig is to hand the set's transform on as it is and not compute
    // its own.
    EXPECT_TRUE(KxLMatrixExactEquals(&rig->GetRigTransform()->GetLinear(), &affine.linear));
    ExpectPoint(rig->GetRigTransform()->GetTranslation(), affine.translation);

    // In the scene the model's shapes stand at the camera, top 0.05 above it.
    scene->UpdateHierarchy(1, nullptr);
    const std::vector<KxOaCoreShape*> shapes = ShapesBelow(node->GetFirstLink());
    ASSERT_EQ(shapes.size(), 2u);
    for (KxOaCoreShape* shape : shapes) ExpectWrappedOnce(shape);
    KxLBox3f box;
    scene->ComputeBoundingBox(false, &box);
    // The 1.5 figure stands 0.1 below the actual height of 1.6, so its top is at 0.15 - 0.1 = 0.05
    // and its bottom at 0.05 - 1.5 = -1.45.
    EXPECT_NEAR(box.max.y, 0.05, 1e-6);
    EXPECT_NEAR(box.min.y, -1.45, 1e-6);
    EXPECT_NEAR((box.min.x + box.max.x) / 2, 10, 1e-6);

    // Placed again, the same model stays; hidden, the next placement shows it again.
    EXPECT_EQ(rig->Place(viewer, viewpoint), node);
    EXPECT_EQ(rig->GetRigGroup()->GetChildCount(), 1);
    rig->Hide();
    EXPECT_NE(rig->GetRigGroup()->GetExtraByte() & KxOaNode::kHiddenBit, 0);
    // Hiding sets a bit on the group and leaves the model in it, so the scene's hierarchy stays
    // valid and needs no update.
    EXPECT_FALSE(scene->NeedsHierarchyUpdate());
    // Hiding twice is neither a toggle nor a count: one placement is enough to show the figure
    // again.
    rig->Hide();
    EXPECT_EQ(rig->Place(viewer, viewpoint), node);
    EXPECT_EQ(rig->GetRigGroup()->GetExtraByte() & KxOaNode::kHiddenBit, 0);

    // A viewpoint that needs the taller model swaps it in.
    KxOaNode* taller = rig->Place(viewer, ThirdPerson("walker", 1.8, 1.8));
    EXPECT_EQ(taller, set->Models().GetAt(1)->model);
    ASSERT_EQ(rig->GetRigGroup()->GetChildCount(), 1);
    EXPECT_EQ(rig->GetRigGroup()->GetChild(0), taller);

    rig->ClearModel();
    EXPECT_EQ(rig->GetRigGroup()->GetChildCount(), 0);
    EXPECT_EQ(rig->GetCurrentModel(), nullptr);
    EXPECT_EQ(rig->GetTransparency(), 0.0);
}

TEST_F(KxOaAvatarRigTest, OpacityAndAppearanceModeOverrideEveryShape) {
    Walker();
    KxOaViewerCollisionVolume viewer;
    viewer.SetAppearanceMode(1);
    viewer.SetAvatarOpacity(0.25);
    const KxNvViewPoint viewpoint = ThirdPerson("walker");
    KxOaNode* node = rig->Place(viewer, viewpoint);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(rig->GetAppearanceMode(), 1);
    // Transparency is the complement of the opacity: 1 - 0.25 = 0.75.
    EXPECT_DOUBLE_EQ(rig->GetTransparency(), 0.75);
    const std::vector<KxOaCoreShape*> shapes = ShapesBelow(node->GetFirstLink());
    ASSERT_EQ(shapes.size(), 2u);
    // One override for all, over each shape's own appearance.
    KxOglAppearance* override = shapes[0]->appearance;
    for (KxOaCoreShape* shape : shapes) {
        ASSERT_NE(shape->appearance, nullptr);
        EXPECT_EQ(shape->appearance, override);
        ASSERT_NE(shape->appearance->material, nullptr);
        const KxOglMaterial& material = *shape->appearance->material;
        EXPECT_FLOAT_EQ(material.transparency, 0.75f);
        EXPECT_FLOAT_EQ(material.ambient[0], 1.0f);
        EXPECT_FLOAT_EQ(material.diffuse[1], 0.25f);
        EXPECT_FLOAT_EQ(material.diffuse[2], 0.0f);
        EXPECT_NE(shape->shapeFlags & KxOaCoreShape::kTransparent, 0u);
    }
    KxOglAppearance* own = shapes[0]->savedAppearance;
    ASSERT_NE(own, nullptr);
    ASSERT_NE(own->material, nullptr);
    EXPECT_FLOAT_EQ(own->material->diffuse[1], 0.5f);

    // Mode 0: each shape's own appearance comes back as a copy of the transparency.
    viewer.SetAppearanceMode(0);
    EXPECT_EQ(rig->Place(viewer, viewpoint), node);
    KxOglAppearance* copy = shapes[0]->appearance;
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, own);
    // The saved appearance must still be the shape's own. If the second override had saved what
    // the shape was wearing, the mode 1 override would have taken its place and the own colour
    // would be lost.
    EXPECT_EQ(shapes[0]->savedAppearance, own);
    ASSERT_NE(copy->material, nullptr);
    // The copy needs a material of its own, because writing 0.75 into a shared one would make the
    // original transparent too.
    EXPECT_NE(copy->material, own->material);
    EXPECT_FLOAT_EQ(copy->material->transparency, 0.75f);
    EXPECT_FLOAT_EQ(copy->material->diffuse[1], 0.5f);
    EXPECT_FLOAT_EQ(own->material->transparency, 0.0f);

    // Nothing changed: nothing is applied again.
    EXPECT_EQ(rig->Place(viewer, viewpoint), node);
    EXPECT_EQ(shapes[0]->appearance, copy);
    // Opaque again: the copies carry no transparency.
    viewer.SetAvatarOpacity(1.0);
    EXPECT_EQ(rig->Place(viewer, viewpoint), node);
    ASSERT_NE(shapes[0]->appearance->material, nullptr);
    EXPECT_FLOAT_EQ(shapes[0]->appearance->material->transparency, 0.0f);
}

// Loads figures from a table of file names and records every call.
class KxOaAvatarLoadTest : public KxOaAvatarTest {
protected:
    struct Loads {
        KxOaAvatarLoadTest* test;
        // By file name: a figure of the height; none for 0; a negative height fails to load.
        std::map<std::u16string, double> heights;
        std::vector<std::u16string> asked;
    };
    // Stands in for the kernel's loader and answers by file name alone. Without a slash rfind
    // gives npos, and npos + 1 wraps to 0, so the whole path is the name. A name missing from the
    // table makes at() throw, which fails the test, so files that must not be loaded are simply
    // left out of it.
    static int32_t Load(const char16_t* path, KxOaPartition** model, void* data) {
        auto* loads = static_cast<Loads*>(data);
        std::u16string name(path);
        name = name.substr(name.rfind(u'/') + 1);
        loads->asked.push_back(name);
        const double height = loads->heights.at(name);
        // A failed load may still hand a partition back: it must not be kept.
        *model = height == 0 ? nullptr : loads->test->Figure(std::fabs(height));
        // The two results next to the limit: 63 is the highest that counts as success and 64 the
        // first failure.
        return height < 0 ? 64 : 63;
    }
    // Widens byte by byte, which is right for ASCII paths only.
    static std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }
    // Returns void because ASSERT_NE needs it. The file stays empty, as only its name is used.
    static void Touch(const std::string& path) {
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fclose(file);
    }
};

TEST_F(KxOaAvatarLoadTest, EveryZorFileThatLoadsBecomesAModelInNameOrder) {
    KxTestTempDir folder;
    // Created out of name order, so the order of the loads cannot come from the order of creation.
    // The extension has to match as a whole, which leaves out e.zorx.
    for (const char* name : {"b.zor", "A.ZOR", "c.Zor", "notes.txt", "d.zor", "e.zorx"})
        Touch(folder.File(name));
    // A folder with a fitting name is not a model file and must not reach the loader.
    ASSERT_TRUE(KxUSysFile::CreateDirectories(Wide(folder.File("f.zor")).c_str()));
    Loads loads{this, {{u"A.ZOR", 1.8}, {u"b.zor", -1.7}, {u"c.Zor", 1.5}, {u"d.zor", 0}}, {}};
    KxOaAvatarSet* set = KxOaAvatarSet::Load(Wide(folder.Path()).c_str(), Load, &loads);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(loads.asked, (std::vector<std::u16string>{u"A.ZOR", u"b.zor", u"c.Zor", u"d.zor"}));
    // Two of the four loads are kept: b.zor fails although it hands back a partition, and d.zor
    // succeeds without giving one.
    ASSERT_EQ(set->Models().GetLength(), 2);
    EXPECT_NEAR(set->Models().GetAt(0)->height, 1.8, kTolerance);
    EXPECT_NEAR(set->Models().GetAt(1)->height, 1.5, kTolerance);
    EXPECT_NEAR(set->GetTallestHeight(), 1.8, kTolerance);
    EXPECT_NEAR(set->GetWidestHalfWidth(), 0.2, kTolerance);
    // Load hands the set to its caller, and no rig has taken it over here.
    delete set;
}

TEST_F(KxOaAvatarLoadTest, AFolderWithoutAModelThatLoadsGivesNoSet) {
    KxTestTempDir folder;
    Loads loads{this, {{u"broken.zor", -1.8}}, {}};
    EXPECT_EQ(KxOaAvatarSet::Load(Wide(folder.Path()).c_str(), Load, &loads), nullptr);
    Touch(folder.File("broken.zor"));
    EXPECT_EQ(KxOaAvatarSet::Load(Wide(folder.Path()).c_str(), Load, &loads), nullptr);
    // The list runs on over the calls, so a single entry shows that the empty folder asked for
    // nothing and broken.zor was tried once.
    EXPECT_EQ(loads.asked.size(), 1u);
    EXPECT_EQ(KxOaAvatarSet::Load(Wide(folder.File("missing")).c_str(), Load, &loads), nullptr);
}

}  // namespace

}  // namespace avatar_test
