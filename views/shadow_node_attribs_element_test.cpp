/*
 * Checks moving models, changing their units, recording the change as an undo delta, and carrying
 * the scene's axis vectors and light settings through streams and saved documents. Every test
 * starts from a kernel that has a freshly written three-node document open. Transforms are read
 * both from the node and from the model record, because a move has to keep the two in step. The
 * helpers near the end overwrite the scene between writing and reading, so a value that matches
 * afterwards must have come from the bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "formats/native/zor_testing.h"
#include "formats/scenes/zor_plugin_testing.h"
#include "kernel/element_context.h"
#include "kernel/kernel.h"
#include "kernel/kernel_ex.h"
#include "kernel/kernel_module.h"
#include "runtime/resource.h"
#include "scene/core_shape.h"
#include "scene/instance_link.h"
#include "scene/partition.h"
#include "scene/unit.h"
#include "selection/find_cache.h"
#include "selection/selection.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"
#include "testing/temp_dir.h"
#include "views/shadow_material_testing.h"
#include "views/shadow_node_attribs_element.h"
#include "views/shadow_scene_elements.h"
#include "views/shadow_transform_ops.h"
#include "views/shadow_transform_testing.h"

namespace shadow_node_attribs_element_test {
namespace {

using Element = KxOpShadNodeAttribsElement;
using shadow_transform_testing::Near;
using shadow_transform_testing::Product;
using shadow_transform_testing::ScaledMove;
using shadow_transform_testing::Translation;
using zor_plugin_testing::Wide;

// Answers the node's local matrix; the return value of GetLocalTransform is the transform kind,
// handed out through the optional pointer, so tests that don't compare kinds can leave it out.
KxLTransform3f LocalOf(KxOaNode* node, int32_t* kind = nullptr) {
    KxLTransform3f out;
    const int32_t answer = node->GetLocalTransform(&out);
    if (kind) *kind = answer;
    return out;
}

// Builds a matrix from the linear part and the translation that the model record keeps separately,
// so that the record can be compared with the node's own transform through Near.
KxLTransform3f StoredOf(const KxOpModel* model) {
    const KxLAffine3f affine{model->transform, model->translation};
    KxLTransform3f out;
    KxLTransform3f::SetAffine(&out, &affine);
    return out;
}

// A kernel with a native document of three nodes open, in metres.
class ShadowNodeAttribs : public shadow_transform_testing::KernelTest {
protected:
    // The ASSERT macros end only SetUp when they fail, but gtest then skips the test body, so the
    // tests may use ModelAt(0) without checking that a model exists.
    void SetUp() override {
        zor_testing::Model model;
        model.nodes = 3;
        ASSERT_TRUE(zor_plugin_testing::WriteDocumentFile(dir.File("a.zor"), model, {}));
        ASSERT_LT(kernel->Open(Wide(dir.File("a.zor")).c_str(), nullptr), 64u);
        ASSERT_EQ(kernel->GetSceneSet()->models.GetLength(), 1);
    }
    KxOpModel* ModelAt(int32_t i) { return kernel->GetSceneSet()->models[i]; }
};

// A move touches four things: the node's matrix, its kind, its linear unit and the model record.
// One undo must bring all of them back and one redo must set all of them again.
TEST_F(ShadowNodeAttribs, AModelMoveUndoesAndRedoesTransformKindUnitsAndTheModelRecord) {
    KxOaPartition* partition = ModelAt(0)->GetPartition();
    int32_t oldKind = -1;
    const KxLTransform3f old = LocalOf(partition, &oldKind);
    const uint32_t oldUnits = partition->GetLinearUnit();
    const KxLTransform3f moved = ScaledMove(2, 4);
    // Asking for the cache first makes sure that one exists. Without this, the null expected after
    // the move would also pass if there had never been a cache to drop.
    ASSERT_NE(KxOpFindCacheElement::GetCache(kernel.get()), nullptr);
    ASSERT_EQ(Element::SetModelTransform(kernel.get(), partition, moved, 0, KxOaUnit::eFeet), 1);
    EXPECT_EQ(KxOpFindCacheElement::FindCache(kernel.get()), nullptr)
        << "the kernel's find-cache watcher drops it";
    // Run after the move and again after the redo, so both are held to the same state. It fetches
    // the model anew each time instead of keeping a pointer across undo and redo.
    auto expectNew = [&] {
        int32_t kind = -1;
        EXPECT_TRUE(Near(LocalOf(partition, &kind), moved));
        EXPECT_EQ(kind, 0);
        EXPECT_EQ(partition->GetLinearUnit(), uint32_t(KxOaUnit::eFeet));
        EXPECT_TRUE(Near(StoredOf(ModelAt(0)), moved));
        EXPECT_EQ(ModelAt(0)->units, KxOaUnit::eFeet);
    };
    expectNew();
    EXPECT_NE(ModelAt(0)->overrideFlags & KxOpSceneRef::eOverrideUnits, 0);
    EXPECT_TRUE(kernel->NeedsSave());
    ASSERT_TRUE(kernel->Undo());
    int32_t kind = -1;
    EXPECT_TRUE(Near(LocalOf(partition, &kind), old));
    EXPECT_EQ(kind, oldKind);
    EXPECT_EQ(partition->GetLinearUnit(), oldUnits);
    EXPECT_TRUE(Near(StoredOf(ModelAt(0)), old));
    // The record and the partition must agree on units after the undo as well; the cast only
    // matches the signed field to the unsigned getter.
    EXPECT_EQ(ModelAt(0)->units, int32_t(oldUnits));
    ASSERT_TRUE(kernel->Redo());
    expectNew();
}

// The appended model is in feet and hangs under a root in metres, so a matrix given in feet needs
// its linear part converted, while a matrix set on the root itself is stored as given.
TEST_F(ShadowNodeAttribs, UnitsScaleTheLinearPartUnderTheSceneRootButNotOnIt) {
    zor_testing::Model feet;
    feet.nodes = 2;
    feet.units = KxOaUnit::eFeet;
    ASSERT_TRUE(zor_plugin_testing::WriteDocumentFile(dir.File("b.zor"), feet, {}));
    ASSERT_EQ(kernel->AppendFile(Wide(dir.File("b.zor")).c_str(), nullptr), 1);
    ASSERT_EQ(kernel->GetSceneSet()->models.GetLength(), 2);
    KxOaNode* root = kernel->GetCurrentSceneRoot();
    ASSERT_TRUE(root->IsPartition());
    ASSERT_EQ(static_cast<KxOaPartition*>(root)->GetLinearUnit(), uint32_t(KxOaUnit::eMetres));
    KxOaPartition* second = ModelAt(1)->GetPartition();
    // If the second model were the scene root, the scaling below would not be exercised, so this
    // is an assertion and not an expectation.
    ASSERT_NE(second, root);
    ASSERT_EQ(Element::SetModelTransformInUnits(kernel.get(), second, ScaledMove(2, 10), 0, KxOaUnit::eFeet),
              1);
    // A scale of 2 in feet becomes 2 * 0.3048 = 0.6096 under the metre root. The translation stays
    // 10, as it is not converted.
    EXPECT_TRUE(Near(LocalOf(second), ScaledMove(2 * 0.3048, 10)));
    ASSERT_EQ(Element::SetModelTransformInUnits(kernel.get(), root, ScaledMove(2, 10), 0, KxOaUnit::eMetres),
              1);
    EXPECT_TRUE(Near(LocalOf(root), ScaledMove(2, 10)));
}

// Neither a partition that is not part of the scene nor a null kernel may be accepted: both calls
// answer 0 and leave no undo step behind.
TEST_F(ShadowNodeAttribs, ANodeOutsideTheCurrentSceneChangesNothing) {
    auto* loose = new KxOaPartition(2);
    // The test holds its own reference for as long as it uses the partition and gives it up with
    // the Release at the end.
    loose->AddRef();
    EXPECT_EQ(Element::SetModelTransform(kernel.get(), loose, Translation(1, 0, 0), 0, 0), 0);
    EXPECT_EQ(Element::SetModelTransform(nullptr, ModelAt(0)->GetPartition(), Translation(1, 0, 0), 0, 0), 0);
    EXPECT_FALSE(HasUndo());
    KxOaBase::Release(loose);
}

// A delta names its node by its path in the scene, so the same bytes find the node again in the
// scene they were written from and find nothing in a scene without that path.
TEST_F(ShadowNodeAttribs, ADeltaWhosePathDoesNotResolveHasNoNodeAndChangesNothing) {
    KxOaPartition* partition = ModelAt(0)->GetPartition();
    // A child of the root is used because the other scene below has a root too; a path to the root
    // itself could resolve there.
    KxOaNode* group = partition->GetFirstLink()->firstChild->node;
    KxOpShadNodeAttribsDelta delta;
    delta.SetNode(group);
    delta.transform = Translation(1, 2, 3);
    delta.kind = 1;
    delta.units = KxOaUnit::eFeet;
    int32_t error = -1;
    const std::vector<uint8_t> bytes = shadow_material_testing::WriteInArchive(
        partition, 449, [&](KxOpElementWriteContext& c) { delta.Write(c); }, &error,
        KxOpElementRWContext::ePurposeUndo);
    ASSERT_EQ(error, 0);
    // Reads the same bytes against whichever scene is passed, which lets one recorded delta be
    // resolved in two scenes.
    auto readInto = [&](KxOaPartition* scene, KxOpShadNodeAttribsDelta* out) {
        return shadow_material_testing::ReadInArchive(
            scene, 449, bytes.data(), bytes.size(), [&](KxOpElementReadContext& c) { out->Read(c); },
            KxOpElementRWContext::ePurposeUndoReplay);
    };
    KxOpShadNodeAttribsDelta same;
    EXPECT_EQ(readInto(partition, &same), 0);
    // Pointer equality is meant here: the path has to lead to the very same node, not to an equal
    // one.
    EXPECT_EQ(same.node, group);
    EXPECT_TRUE(Near(same.transform, delta.transform));
    EXPECT_EQ(same.kind, 1);
    EXPECT_EQ(same.units, uint32_t(KxOaUnit::eFeet));

    auto* other = new KxOaPartition(2);
    other->AddRef();
    // Gives the partition an occurrence of its own, so that the lookup fails for want of the child
    // and not for want of a root.
    other->BuildInstanceLinks(nullptr, other, false);
    KxOpShadNodeAttribsDelta lost;
    // The error is not looked at, since this part is about the node that the delta ends up with.
    readInto(other, &lost);
    EXPECT_EQ(lost.node, nullptr);
    const KxLTransform3f before = LocalOf(partition);
    KxOpShadNodeAttribsElement element;
    // Applying a delta without a node still answers that delta, and the transform compared next
    // shows that the first scene was not touched.
    EXPECT_EQ(element.ApplyDelta(&lost), &lost);
    EXPECT_TRUE(Near(LocalOf(partition), before));
    KxOaBase::Release(other);

    // A node without an occurrence cannot be written.
    auto* loose = new KxOaPartition(2);
    loose->AddRef();
    KxOpShadNodeAttribsDelta unplaced;
    unplaced.SetNode(loose);
    shadow_material_testing::WriteInArchive(
        partition, 449, [&](KxOpElementWriteContext& c) { unplaced.Write(c); }, &error,
        KxOpElementRWContext::ePurposeUndo);
    // The variable still held 0 from the first write, so 16 can only come from this one.
    EXPECT_EQ(error, 16);
    // The delta lets go of the node before the test gives up its reference to it.
    unplaced.SetNode(nullptr);
    KxOaBase::Release(loose);
}

// The selection mixes a model root with a leaf below it, so one call has to take both routes: the
// root's local transform changes, and the leaf's fragment gets an override.
TEST_F(ShadowNodeAttribs, TheKernelMovesModelRootsThroughTheirNodeAndOtherPathsThroughFragments) {
    KxOaPartition* partition = ModelAt(0)->GetPartition();
    KxOaInstanceLink* rootLink = partition->GetFirstLink();
    KxOaGeometryLink* leaf = KxOaLinkAsGeometry(KxOaLinkFindFirstLeaf(rootLink));
    ASSERT_NE(leaf, nullptr);
    const KxLTransform3f old = LocalOf(partition);
    const KxLTransform3f move = Translation(0, 0, 3);
    KxOpSelection selection;
    selection.AddPath(rootLink);
    selection.AddPath(leaf);
    kernel->ApplyTransform(&selection, move, true);
    KxLTransform3f expected;
    // The move is multiplied on the right of the old matrix, so it acts after the transform the
    // node already had.
    KxLTransform3f::Product(&expected, &old, &move);
    EXPECT_TRUE(Near(LocalOf(partition), expected));
    EXPECT_TRUE(KxOpFragmentIsOverridden(leaf->shapes[0]));
    const KxOaGeometryLink* other = nullptr;
    // Looks for a leaf that was not selected. It lies under the moved root as well, so finding it
    // without an override shows that the root's move was not spread over the fragments.
    for (KxOaLeafIterator it(rootLink); it.current; it.Next())
        if (it.current != leaf) other = KxOaLinkAsGeometry(it.current);
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(KxOpFragmentIsOverridden(other->shapes[0]));
    kernel->ResetAllTransforms();
    EXPECT_FALSE(KxOpFragmentIsOverridden(leaf->shapes[0]));
}

// Orthonormal axes, so that the kernel's own normalising on load changes no bit.
void SetSceneValues(KxOaPartition* scene) {
    scene->upDirection = {1.0, 0.0, 0.0};
    scene->referenceDirection = {0.0, 0.0, -1.0};
    scene->frontDirection = {0.0, 1.0, 0.0};
    // Sums of powers of two, such as 0.625 = 1/2 + 1/8, which are exact in single precision too,
    // so the exact comparison holds whatever precision the file uses.
    const double lights[3] = {0.625, 1.5, -0.0625};
    scene->SetLightSettings(lights);
}

// Compares bit-exact values and repeats the numbers of SetSceneValues; the two functions have to
// be changed together.
void ExpectSceneValues(KxOaPartition* scene) {
    const KxLVec3f expected[3] = {{1.0, 0.0, 0.0}, {0.0, 0.0, -1.0}, {0.0, 1.0, 0.0}};
    const KxLVec3f* shown[3] = {&scene->upDirection, &scene->referenceDirection, &scene->frontDirection};
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(shown[i]->x, expected[i].x) << i;
        EXPECT_EQ(shown[i]->y, expected[i].y) << i;
        EXPECT_EQ(shown[i]->z, expected[i].z) << i;
    }
    const double lights[3] = {0.625, 1.5, -0.0625};
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(scene->GetLightSettings()[i], lights[i]) << i;
}

TEST_F(ShadowNodeAttribs, OrientationAndSceneLightsSurviveSaveAndReopen) {
    SetSceneValues(kernel->GetScene());
    ASSERT_TRUE(kernel->Save(Wide(dir.File("saved.zor")).c_str(), nullptr));
    // Opening the first document in between replaces the scene, so the values checked at the end
    // come from the saved file and are not left over in the kernel.
    ASSERT_LT(kernel->Open(Wide(dir.File("a.zor")).c_str(), nullptr), 64u);
    ASSERT_LT(kernel->Open(Wide(dir.File("saved.zor")).c_str(), nullptr), 64u);
    ExpectSceneValues(kernel->GetScene());
}

// Writes both elements from the current scene at the stream's precision, then reads the bytes back
// (the first count of them) into the scene; answers the read's error.
int32_t RoundTrip(KxOpKernel* kernel, bool doubles, size_t keep) {
    KxOpShadOrientationElement orientation;
    KxOpShadSceneLightsElement lights;
    KxUStreamBuffer buffer;
    {
        KxUWriteStream stream(&buffer);
        EXPECT_TRUE(stream.Begin(false, false));
        // The precision is set on the stream by hand, so the reader below has to be given the same
        // setting or it would take the reals at the wrong width.
        stream.doubles = doubles;
        KxOpElementWriteContext context(&stream, KxOpElementRWContext::ePurposeUndo, kernel, nullptr,
                                        nullptr);
        orientation.Write(context, 0);
        lights.Write(context, 0);
        EXPECT_EQ(stream.error, 0);
        stream.End();
    }
    // Words of eight bytes give the copy the alignment of a double, and the extra one keeps the
    // vector from being empty when the buffer is.
    std::vector<uint64_t> aligned(buffer.GetLength() / 8 + 1);
    const size_t size = std::min(keep, size_t(buffer.GetLength()));
    std::memcpy(aligned.data(), buffer.GetData(), size);
    SetSceneValues(kernel->GetScene());
    // Marker values: up becomes (0, 0, 1) and the lights become 9, which none of the written
    // values equal. Whatever still shows them after the read was not stored.
    kernel->GetScene()->upDirection = {0.0, 0.0, 1.0};
    const double other[3] = {9, 9, 9};
    kernel->GetScene()->SetLightSettings(other);
    KxUStreamBuffer input;
    input.SetBuffer(aligned.data(), size, 0);
    KxUReadStream stream(&input);
    EXPECT_TRUE(stream.Begin(false, false));
    stream.doubles = doubles;
    KxOpElementReadContext context(&stream, KxOpElementRWContext::ePurposeUndoReplay, kernel, nullptr,
                                   nullptr);
    // The elements are read in the order they were written, as the second one's reals follow the
    // first one's in the stream.
    orientation.Read(context, 0);
    lights.Read(context, 0);
    const int32_t error = stream.error;
    stream.End(false);
    return error;
}

TEST_F(ShadowNodeAttribs, TheSceneElementsCarryTheValuesAndACutLeavesThemAsTheyWere) {
    KxOaPartition* scene = kernel->GetScene();
    scene->upDirection = {0.1, 0.2, 0.7};
    const double lights[3] = {1.0 / 3.0, 0.5, 2.0};
    scene->SetLightSettings(lights);
    for (bool doubles : {true, false}) {
        // The pass before left read-back values in the scene, so each pass starts again from the
        // full-precision ones.
        scene->upDirection = {0.1, 0.2, 0.7};
        scene->SetLightSettings(lights);
        EXPECT_EQ(RoundTrip(kernel.get(), doubles, size_t(-1)), 0);
        // In single precision 1/3 comes back as the nearest float widened to double, which differs
        // from the double 1/3, so the expected value is rounded the same way.
        const double third = doubles ? 1.0 / 3.0 : double(float(1.0 / 3.0));
        EXPECT_EQ(scene->GetLightSettings()[0], third) << doubles;
        EXPECT_EQ(scene->upDirection.x, doubles ? 0.1 : double(float(0.1))) << doubles;
        EXPECT_EQ(scene->upDirection.z, doubles ? 0.7 : double(float(0.7))) << doubles;
    }
    scene->upDirection = {0.1, 0.2, 0.7};
    // The nine doubles of the axes alone need 72 bytes, so a cut at 30 fails inside the first
    // element. The markers 1.0 and 9.0 must then survive, even though there were bytes enough for
    // the whole up vector.
    EXPECT_NE(RoundTrip(kernel.get(), true, 30), 0);
    EXPECT_EQ(scene->upDirection.z, 1.0);
    EXPECT_EQ(scene->GetLightSettings()[0], 9.0);
}

}  // namespace
}  // namespace shadow_node_attribs_element_test
