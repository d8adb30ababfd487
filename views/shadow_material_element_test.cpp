/*
 * Drives the element through a kernel that has a twelve-leaf document open, and checks what the
 * fragments show after overrides, resets, undo, saving and view capture. The fixture opens the
 * document, collects the leaves and makes those with the same remainder of three share one
 * appearance object. Tests compare pointers where the very object must come back and use IsEqual
 * where only the values can. Copies are also written and read at chosen stream versions, including
 * damaged ones. A test that opens another document must collect the leaves again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "formats/native/zor_testing.h"
#include "formats/scenes/zor_plugin_testing.h"
#include "graphics/appearance/appearance.h"
#include "graphics/appearance/material.h"
#include "kernel/element_context.h"
#include "kernel/element_record.h"
#include "kernel/kernel.h"
#include "kernel/kernel_ex.h"
#include "kernel/kernel_module.h"
#include "kernel/kernel_viewer_ex.h"
#include "kernel/node_overrides_element.h"
#include "runtime/resource.h"
#include "scene/core_shape.h"
#include "scene/instance_link.h"
#include "scene/node.h"
#include "scene/partition.h"
#include "selection/selection.h"
#include "storage/object_stream.h"
#include "testing/osmesa_viewer.h"
#include "testing/temp_dir.h"
#include "views/shadow_elements.h"
#include "views/shadow_material_copy.h"
#include "views/shadow_material_document_testing.h"
#include "views/shadow_material_element.h"
#include "views/shadow_material_ops.h"
#include "views/shadow_material_testing.h"
#include "views/view.h"

namespace shadow_material_element_test {
namespace {

using Element = KxOpShadFragMaterialElement;
using zor_plugin_testing::Wide;

// A kernel with a native document of 12 nodes open, each with a material: leaves i and i + 3 share
// one appearance of red 0.25 * (i % 3).
class ShadowMaterial : public ::testing::Test, protected shadow_material_testing::DocumentKernel {
protected:
    void SetUp() override {
        ASSERT_TRUE(OpenDocument(12));
        leaves = SceneLeaves();
        ASSERT_EQ(leaves.size(), 12u);
        // Leaves of equal materials share the appearance object, as readers that pool them give.
        for (int i = 3; i < 12; ++i) leaves[size_t(i)]->shapes[0]->SetAppearance(Shown(i % 3));
    }
    KxOaInstanceLink* Root() { return kernel->GetCurrentSceneRoot()->GetFirstLink(); }
    // Keeps the order given; each index must be below the number of leaves.
    KxOpLinkList Links(std::vector<int> indices) {
        KxOpLinkList links;
        for (int i : indices) links.PushBack(leaves[size_t(i)]);
        return links;
    }
    KxOpLinkList All() { return Links({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}); }
    // Looks at the first shape only. The pointer is borrowed, so a test that needs the appearance
    // beyond the life of the document has to take a reference.
    KxOglAppearance* Shown(int i) { return leaves[size_t(i)]->shapes[0]->GetAppearance(); }
    const KxOglMaterial* ShownMaterial(int i) { return Shown(i)->material; }
    bool Bound(int i) { return leaves[size_t(i)]->shapes[0]->IsBound(); }
    // A step exists exactly when the kernel can name it; the name itself is dropped.
    bool HasUndo() {
        KxUString name;
        return kernel->GetUndoName(&name);
    }
    KxOglAppearance* ModelOf(int i) { return leaves[size_t(i)]->shapes[0]->GetModelAppearance(); }

    template <typename Write>
    std::vector<uint8_t> WriteRaw(int32_t version, Write write) {
        // Starts at -1, so the check below fails too if the helper never reports a result.
        int32_t error = -1;
        std::vector<uint8_t> bytes =
            shadow_material_testing::WriteInArchive(kernel->GetScene(), version, write, &error);
        EXPECT_EQ(error, 0);
        return bytes;
    }
    std::vector<uint8_t> WriteCopy(KxOpShadFragMaterialElementCopy& copy, int32_t version) {
        return WriteRaw(version, [&](KxOpElementWriteContext& c) { copy.Write(c); });
    }
    // Returns the stream's error code and leaves in out whatever was read before it.
    int32_t ReadCopy(const std::vector<uint8_t>& bytes, int32_t version,
                     KxOpShadFragMaterialElementCopy* out) {
        return shadow_material_testing::ReadInArchive(kernel->GetScene(), version, bytes.data(), bytes.size(),
                                                      [&](KxOpElementReadContext& c) { out->Read(c); });
    }
    // Captures through the logical proxy, not through the element's SaveToCopy, so that the copy
    // class can be tested by itself. Without a base the copy gets no base appearance.
    KxOpShadFragMaterialElementCopy Capture(KxOglAppearance* base = nullptr) {
        KxOpShadFragMaterialElementCopy copy(Element::GetClass());
        KxOpFragmentLogicalProxy proxy;
        KxOpShadFragMaterialElementCopy::CaptureCopyWith(copy, kernel->GetCurrentSceneRoot(), proxy, base);
        return copy;
    }

    std::vector<KxOaGeometryLink*> leaves;
};

TEST_F(ShadowMaterial, TheComponentRegistersTheClassOnce) {
    ASSERT_NE(Element::GetClass(), nullptr);
    EXPECT_STREQ(Element::GetClass()->name, "KxOpShadFragMaterialElement");
    // Literal numbers in place of the header's constants make an accidental change of a constant
    // show up here.
    EXPECT_EQ(Element::GetClass()->flags, 0x17313);
    EXPECT_EQ(Element::GetClass()->notifyBit, 0x1000000u);
    EXPECT_EQ(Element::GetClass()->notifyKind, 0);
    EXPECT_GT(KxOpShadowElements::IsInitialised(), 0);
    EXPECT_NE(Element::Of(kernel.get()), nullptr);
}

TEST_F(ShadowMaterial, ResetColourKeepsTheTransparencyOnlyResetAppearanceRestoresTheModelObjects) {
    KxOglAppearance* own0 = Shown(0);
    KxOglAppearance* own1 = Shown(1);
    // Kept as a number taken before any override, so the later check doesn't depend on the object
    // staying untouched.
    const float modelColour0 = own0->material->diffuse[0];
    Element::OverrideColour(kernel.get(), All(), 1.0, 0.0, 0.0);
    // The second override builds on the first: both red 1.0 and transparency 0.25 must show
    // afterwards.
    Element::OverrideTransparency(kernel.get(), All(), 0.25);
    for (int i : {0, 1}) {
        EXPECT_TRUE(Bound(i));
        EXPECT_EQ(ShownMaterial(i)->diffuse[0], 1.0f);
        EXPECT_EQ(ShownMaterial(i)->transparency, 0.25f);
    }
    // The model's object waits behind the override, which is what lets a later reset bring back
    // that same object.
    EXPECT_EQ(ModelOf(0), own0);
    Element::ResetColour(kernel.get(), All());
    // The transparency is still overridden, so the result has to be an object other than the
    // model's, with the model's colour in it.
    EXPECT_NE(Shown(0), own0);
    EXPECT_EQ(ShownMaterial(0)->diffuse[0], modelColour0);
    EXPECT_EQ(ShownMaterial(1)->diffuse[1], own1->material->diffuse[1]);
    EXPECT_EQ(ShownMaterial(0)->transparency, 0.25f);
    EXPECT_EQ(Shown(0)->flags & KxOglAppearance::kIgnoreVertexColours,
              own0->flags & KxOglAppearance::kIgnoreVertexColours);
    EXPECT_TRUE(Bound(0));
    Element::ResetAppearance(kernel.get(), All());
    // Pointer comparison on purpose: a complete reset must bring back the model's object itself,
    // and with it the unbound state.
    EXPECT_EQ(Shown(0), own0);
    EXPECT_EQ(Shown(1), own1);
    EXPECT_FALSE(Bound(0));
    EXPECT_FALSE(Bound(1));
}

TEST_F(ShadowMaterial, SharedAppearancesStaySharedAfterAnOverride) {
    ASSERT_EQ(Shown(1), Shown(4));
    ASSERT_NE(Shown(0), Shown(1));
    Element::OverrideColour(kernel.get(), All(), 0.0, 1.0, 0.0);
    // Leaves 1 and 4 started with one object and got the same change, so they must share the
    // result. Leaves 0 and 9 do likewise, while leaf 0 stays apart from leaf 1.
    EXPECT_EQ(Shown(1), Shown(4));
    EXPECT_NE(Shown(0), Shown(1));
    EXPECT_EQ(Shown(0), Shown(9));
}

TEST_F(ShadowMaterial, TheTemporaryColourStaysOverAPermanentOneUntilCleared) {
    Element::OverrideTempColour(kernel.get(), Links({1}), 0.0, 0.0, 1.0);
    // The permanent red arrives after the temporary blue and must stay hidden: shown blue is 1 and
    // shown red 0, while GetColour already answers red 1.
    Element::OverrideColour(kernel.get(), Links({1}), 1.0, 0.0, 0.0);
    EXPECT_EQ(ShownMaterial(1)->diffuse[2], 1.0f);
    EXPECT_EQ(ShownMaterial(1)->diffuse[0], 0.0f);
    double colour[3];
    ASSERT_TRUE(Element::GetTempColour(kernel.get(), leaves[1], colour));
    EXPECT_EQ(colour[2], 1.0);
    Element::GetColour(kernel.get(), leaves[1], colour);
    EXPECT_EQ(colour[0], 1.0);
    // Uncovers the red set earlier. The ambient colour is checked too, since a colour override
    // sets it along with the diffuse one.
    Element::ClearAllTempColour(kernel.get());
    EXPECT_EQ(ShownMaterial(1)->diffuse[0], 1.0f);
    EXPECT_EQ(ShownMaterial(1)->ambient[0], 1.0f);
    EXPECT_FALSE(Element::GetTempColour(kernel.get(), leaves[1], colour));
    // The colour was the record's only value, so the record has to be gone and not just empty.
    EXPECT_EQ(Element::Of(kernel.get())->GetTempDict()->Count(), 0u);
}

TEST_F(ShadowMaterial, ATemporaryPolygonModeDrawsLinesInThePermanentColours) {
    Element::OverrideColour(kernel.get(), Links({3}), 0.2, 0.4, 0.6);
    Element::OverrideTempPolygonMode(kernel.get(), Links({3}), 6913);
    EXPECT_TRUE(Shown(3)->flags & KxOglAppearance::kHasPolygonMode);
    // 6913 is 0x1B01, so the mode reaches the appearance unchanged.
    EXPECT_EQ(Shown(3)->polygonMode, 0x1B01u);
    EXPECT_EQ(ShownMaterial(3)->diffuse[1], 0.4f);
    int32_t mode = 0;
    EXPECT_TRUE(Element::GetTempPolygonMode(kernel.get(), leaves[3], &mode));
    EXPECT_EQ(mode, 6913);
    Element::ResetTempPolygonMode(kernel.get(), Links({3}));
    EXPECT_FALSE(Shown(3)->flags & KxOglAppearance::kHasPolygonMode);
    EXPECT_EQ(Element::Of(kernel.get())->GetTempDict()->Count(), 0u);
}

TEST_F(ShadowMaterial, ResettingTheOnlyTemporaryValueDropsTheRecordAndShowsThePermanentAppearance) {
    KxOglAppearance* own = Shown(5);
    Element::OverrideTempColour(kernel.get(), Links({5}), 0.0, 1.0, 1.0);
    EXPECT_EQ(Element::Of(kernel.get())->GetTempDict()->Count(), 1u);
    EXPECT_NE(Shown(5), own);
    Element::ResetTempColour(kernel.get(), Links({5}));
    EXPECT_EQ(Element::Of(kernel.get())->GetTempDict()->Count(), 0u);
    // With the temporary value gone the leaf must show the very object it had before, and not an
    // equal one.
    EXPECT_EQ(Shown(5), own);
    EXPECT_FALSE(Bound(5));
}

// Two leaves of one appearance, one with a temporary transparency: each shows its own values.
TEST_F(ShadowMaterial, LeavesSharingAnAppearanceKeepTheirOwnTemporaryValues) {
    ASSERT_EQ(Shown(1), Shown(4));
    // Only leaf 1 gets the transparency; the colour then goes to both. A result shared by
    // permanent appearance alone would give leaf 4 the 0.5 as well.
    Element::OverrideTempTransparency(kernel.get(), Links({1}), 0.5);
    Element::OverrideTempColour(kernel.get(), Links({1, 4}), 1.0, 1.0, 0.0);
    EXPECT_EQ(ShownMaterial(1)->transparency, 0.5f);
    EXPECT_EQ(ShownMaterial(4)->transparency, 0.0f);
    EXPECT_EQ(ShownMaterial(4)->diffuse[2], 0.0f);
    Element::OverrideTempColour(kernel.get(), Links({2, 5}), 1.0, 1.0, 0.0);
    // Here the permanent appearance and the temporary values are the same for both leaves, so
    // sharing one result is right.
    EXPECT_EQ(Shown(2), Shown(5));
}

// A group appearance over leaves of different model colours: each gets its own colour back.
TEST_F(ShadowMaterial, ResetColourAfterOneGroupAppearanceGivesEachLeafItsModelColour) {
    auto* group = new KxOglAppearance;
    group->SetMaterial(new KxOglMaterial);
    group->material->diffuse[0] = 0.9f;
    group->material->transparency = 0.3f;
    {
        // The block ends the operation before the checks, so the fragments have to keep the group
        // appearance by themselves.
        KxOpOverrideAppearance op(group);
        Element::ApplyToLinks(Element::Of(kernel.get()), Links({0, 1, 2}), op);
    }
    // The three leaves had different appearances and now hold one object, so their own colours can
    // be found only in the model slots.
    ASSERT_EQ(Shown(0), Shown(1));
    Element::ResetColour(kernel.get(), Links({0, 1, 2}));
    for (int i : {0, 1, 2}) {
        // The reds come back as 0, 0.25 and 0.5 from the three models, while the 0.3 comes from
        // the group appearance.
        EXPECT_EQ(ShownMaterial(i)->diffuse[0], ModelOf(i)->material->diffuse[0]) << i;
        EXPECT_EQ(ShownMaterial(i)->transparency, 0.3f) << i;
    }
    // Makes sure the loop above compared different colours and didn't pass just because the models
    // were alike.
    EXPECT_NE(ShownMaterial(1)->diffuse[0], ShownMaterial(2)->diffuse[0]);
    Element::ResetAppearance(kernel.get(), Links({0, 1, 2}));
    EXPECT_FALSE(Bound(0));
}

TEST_F(ShadowMaterial, UndoRestoresThePermanentLayerAndTemporaryChangesLeaveNoStep) {
    KxOglAppearance* own = Shown(0);
    Element::OverrideColour(kernel.get(), All(), 1.0, 0.0, 0.0);
    EXPECT_TRUE(HasUndo());
    // One undo must take back the change on all twelve leaves; the check for a further step below
    // shows that there was only the one.
    ASSERT_TRUE(kernel->Undo());
    EXPECT_FALSE(Bound(0));
    // Compared by value, because undo records carry appearances by value.
    EXPECT_TRUE(own->IsEqual(*Shown(0)));
    EXPECT_FALSE(HasUndo());
    Element::OverrideTempColour(kernel.get(), All(), 1.0, 0.0, 0.0);
    Element::ClearAllTemp(kernel.get());
    EXPECT_FALSE(HasUndo());
}

TEST_F(ShadowMaterial, ADocumentSavedWithOverridesReopensWithThemAndWithoutTemporaryValues) {
    Element::OverrideColour(kernel.get(), Links({0, 4}), 1.0, 0.0, 0.0);
    Element::OverrideTransparency(kernel.get(), Links({5}), 0.5);
    Element::OverrideTempColour(kernel.get(), Links({7}), 0.0, 0.0, 1.0);
    std::vector<KxOglAppearance*> before;
    for (int i = 0; i < 12; ++i) {
        const bool permanent = i == 0 || i == 4 || i == 5;
        // Clones outlast the document that is about to be closed. Leaf 7 has only a temporary
        // colour, so its entry is null, and a null entry doubles as the expectation that the leaf
        // reopens unbound.
        before.push_back(permanent ? Shown(i)->Clone() : nullptr);
        if (before.back()) before.back()->AddRef();
    }
    const std::string saved = dir.File("saved.zor");
    ASSERT_TRUE(kernel->Save(Wide(saved).c_str(), nullptr));
    ASSERT_LT(kernel->Open(Wide(saved).c_str(), nullptr), 64u);
    // The earlier pointers belonged to the document just replaced.
    leaves = SceneLeaves();
    ASSERT_EQ(leaves.size(), 12u);
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Bound(i), before[size_t(i)] != nullptr);
        if (before[size_t(i)]) {
            EXPECT_TRUE(Shown(i)->IsEqual(*before[size_t(i)]));
            KxOglNode::Release(before[size_t(i)]);
        }
        double colour[3];
        // Holds for leaf 7 in particular, whose temporary blue must not have reached the saved
        // document.
        EXPECT_FALSE(Element::GetTempColour(kernel.get(), leaves[size_t(i)], colour));
    }
    EXPECT_EQ(ShownMaterial(0)->diffuse[0], 1.0f);
    EXPECT_EQ(ShownMaterial(5)->transparency, 0.5f);
    // A document saved before the overrides were written opens without any.
    ASSERT_LT(kernel->Open(Wide(dir.File("plant.zor")).c_str(), nullptr), 64u);
    leaves = SceneLeaves();
    for (int i = 0; i < 12; ++i) EXPECT_FALSE(Bound(i));
}

TEST_F(ShadowMaterial, SavedViewsShareTheDocumentsRecordsInMode0AndTakeCopiesThroughTheViewerOtherwise) {
    Element::OverrideColour(kernel.get(), Links({0, 1}), 1.0, 0.0, 0.0);
    const int32_t nodeIndex = KxOpNodeOverridesElement::GetClass()->index;
    const int32_t materialIndex = Element::GetClass()->index;
    // Both start as true, so the call has to write false for a null view for the check to pass.
    bool nodes = true;
    bool materials = true;
    KxOpKernelEx::GetViewOverrideKinds(nullptr, &nodes, &materials);
    EXPECT_FALSE(nodes || materials);

    KxOpView shared;
    kernel->CaptureViewOverrides(&shared, true, true, 0, nullptr);
    ASSERT_EQ(shared.GetOverrides().GetLength(), 2);
    // In mode 0 the view points to the kernel's own records, node overrides first and materials
    // second, which the pointer comparison proves.
    EXPECT_EQ(shared.GetOverrides()[0]->record, kernel->GetElementRecord(nodeIndex));
    EXPECT_EQ(shared.GetOverrides()[1]->record, kernel->GetElementRecord(materialIndex));
    // Kept records are not added again; a kind not asked for goes.
    kernel->CaptureViewOverrides(&shared, false, true, 0, nullptr);
    KxOpKernelEx::GetViewOverrideKinds(&shared, &nodes, &materials);
    EXPECT_FALSE(nodes);
    EXPECT_TRUE(materials);
    EXPECT_EQ(shared.GetOverrides().GetLength(), 1);

    // The copies read the primary viewer's appearance table: none without a viewer.
    KxOpView copied;
    // Node overrides need no viewer in mode 2, so they are there while the materials are missing.
    kernel->CaptureViewOverrides(&copied, true, true, 2, nullptr);
    KxOpKernelEx::GetViewOverrideKinds(&copied, &nodes, &materials);
    EXPECT_TRUE(nodes);
    EXPECT_FALSE(materials);

    KxTestOSMesaHost<KxOpKernelViewerEx> viewer(16, 16, kernel.get());
    kernel->SetPrimaryViewer(&viewer);
    struct Case {
        int32_t mode;
        bool base;
        std::vector<int> paths;
    };
    // Mode 1 lists no paths, with or without a base; mode 2 lists leaves 0 and 1, the two that
    // were overridden.
    const Case cases[] = {{1, false, {}}, {1, true, {}}, {2, false, {0, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        KxOpView view;
        kernel->CaptureViewOverrides(&view, false, true, c.mode, c.base ? Shown(2) : nullptr);
        KxOpKernelEx::GetViewOverrideKinds(&view, &nodes, &materials);
        EXPECT_FALSE(nodes);
        EXPECT_TRUE(materials);
        ASSERT_EQ(view.GetOverrides().GetLength(), 1);
        const auto* copy =
            static_cast<const KxOpShadFragMaterialElementCopy*>(view.GetOverrides()[0]->record->copy);
        EXPECT_EQ(copy->baseAppearance != nullptr, c.base);
        KxUPtrVector<KxOaInstanceLink> paths;
        KxOpKernelEx::GetViewMaterialPaths(&view, &paths);
        // Turns links into leaf numbers and sorts them, so that the order of the paths doesn't
        // matter to the comparison.
        std::vector<int> found;
        for (int32_t i = 0; i < paths.GetLength(); ++i)
            for (size_t j = 0; j < leaves.size(); ++j)
                if (paths[i] == leaves[j]) found.push_back(int(j));
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, c.paths);
    }
    std::unique_ptr<KxOpView> fresh(kernel->NewViewFromOverrides());
    KxOpKernelEx::GetViewOverrideKinds(fresh.get(), &nodes, &materials);
    EXPECT_TRUE(nodes);
    EXPECT_TRUE(materials);
    // The viewer is a local object, so the kernel must let go of it before the test ends.
    kernel->SetPrimaryViewer(nullptr);
}

TEST_F(ShadowMaterial, ACaptureWithoutOverridesAppliedReturnsEveryFragmentToItsModelAppearance) {
    Element* element = Element::Of(kernel.get());
    std::unique_ptr<KxOpElementCopy> empty(element->CreateCopy());
    // Taken before any override, so the copy has neither groups nor a base, and applying it means
    // a reset of the permanent layer.
    ASSERT_EQ(element->SaveToCopy(*empty, kernel->GetCurrentSceneRoot()), 1);
    auto& copy = static_cast<KxOpShadFragMaterialElementCopy&>(*empty);
    EXPECT_EQ(copy.groups.GetLength(), 0);
    EXPECT_EQ(copy.baseAppearance, nullptr);
    KxOglAppearance* own = Shown(7);
    Element::OverrideColour(kernel.get(), All(), 1.0, 0.0, 0.0);
    Element::OverrideTempTransparency(kernel.get(), Links({7}), 0.75);
    // Flags of 0 touch the permanent layer only: the red goes from all leaves, while leaf 7 keeps
    // its temporary 0.75 over its own appearance.
    EXPECT_EQ(element->ApplyCopy(*empty, kernel->GetCurrentSceneRoot(), 0), 1);
    EXPECT_FALSE(Bound(0));
    double transparency = 0;
    EXPECT_TRUE(Element::GetTempTransparency(kernel.get(), leaves[7], &transparency));
    EXPECT_EQ(transparency, 0.75);
    EXPECT_EQ(Element::GetAppearance(kernel.get(), leaves[7]), own);
    EXPECT_EQ(ShownMaterial(7)->transparency, 0.75f);
    // A copy without this element's class must be turned down both ways, with 0 as the answer.
    KxOpShadFragMaterialElementCopy other(nullptr);
    EXPECT_EQ(element->ApplyCopy(other, kernel->GetCurrentSceneRoot(), 0), 0);
    EXPECT_EQ(element->SaveToCopy(other, kernel->GetCurrentSceneRoot()), 0);
}

TEST_F(ShadowMaterial, ACaptureGroupsByShownAppearanceAndTheLegacyFormAddsTheBaseAsALastGroup) {
    Element::OverrideColour(kernel.get(), Links({0, 3}), 1.0, 0.0, 0.0);
    Element::OverrideColour(kernel.get(), Links({1}), 0.0, 1.0, 0.0);
    KxOpShadFragMaterialElementCopy copy(Element::GetClass());
    KxOpFragmentLogicalProxy proxy;
    auto* base = new KxOglAppearance;
    base->AddRef();
    ASSERT_EQ(
        KxOpShadFragMaterialElementCopy::CaptureCopyWith(copy, kernel->GetCurrentSceneRoot(), proxy, base),
        1);
    // The copy has to hold its own reference, as the base is still used after this release.
    KxOglNode::Release(base);
    // Leaves 0 and 3 share a model and got the same red, so they form one group; leaf 1 forms the
    // other.
    ASSERT_EQ(copy.groups.GetLength(), 2);
    EXPECT_EQ(copy.groups[0]->links.GetLength(), 2);
    EXPECT_EQ(copy.groups[1]->links.GetLength(), 1);
    ASSERT_NE(copy.baseAppearance, nullptr);
    std::unique_ptr<KxOpShadFragMaterialElementCopy> legacy(
        KxOpShadFragMaterialElementCopy::MakeLegacyCopy(copy, kernel->GetCurrentSceneRoot()));
    // The legacy form has no place for a base, so it becomes a third group with the leaves left
    // over: 12 - 3 = 9.
    ASSERT_EQ(legacy->groups.GetLength(), 3);
    EXPECT_EQ(legacy->baseAppearance, nullptr);
    EXPECT_EQ(legacy->groups[2]->links.GetLength(), 9);
    std::vector<KxOpColourOverride> overrides;
    KxOpShadFragMaterialElementCopy::ListColourOverrides(copy, kernel->GetCurrentSceneRoot(), &overrides);
    EXPECT_GE(int(overrides.size()), 3);
    // Gives the second group the red of the first, in both colours that an override sets, so that
    // the two become equal in value though not in object.
    copy.groups[1]->appearance->material->diffuse[0] = 1.0f;
    copy.groups[1]->appearance->material->diffuse[1] = 0.0f;
    copy.groups[1]->appearance->material->ambient[0] = 1.0f;
    copy.groups[1]->appearance->material->ambient[1] = 0.0f;
    copy.MergeEqualGroups();
    ASSERT_EQ(copy.groups.GetLength(), 1);
    // Merging adds the links together: 2 + 1 = 3.
    EXPECT_EQ(copy.groups[0]->links.GetLength(), 3);
}

TEST_F(ShadowMaterial, ACopyReadsBackAtEveryVersionGateAndTheOldFormsCarryTheBaseAsALastGroup) {
    Element::OverrideColour(kernel.get(), Links({0, 3}), 1.0, 0.0, 0.0);
    Element::OverrideTransparency(kernel.get(), Links({1}), 0.5);
    auto* base = new KxOglAppearance;
    base->AddRef();
    struct Case {
        int32_t version;
        bool withBase;
        int32_t groups;
        bool baseBack;
    };
    // Version 449 stores the base separately. Version 437 lies just below eBaseAppearanceVersion,
    // so the base comes back as a third group. Version 34 is the oldest that can be written.
    const Case cases[] = {
        {449, false, 2, false}, {449, true, 2, true}, {437, true, 3, false}, {34, false, 2, false}};
    for (const Case& c : cases) {
        KxOpShadFragMaterialElementCopy copy = Capture(c.withBase ? base : nullptr);
        KxOpShadFragMaterialElementCopy back(Element::GetClass());
        EXPECT_EQ(ReadCopy(WriteCopy(copy, c.version), c.version, &back), 0) << c.version;
        ASSERT_EQ(back.groups.GetLength(), c.groups) << c.version;
        EXPECT_EQ(back.baseAppearance != nullptr, c.baseBack) << c.version;
        // Only the two captured groups have a counterpart in the copy; a third one made from the
        // base is checked by its nine links.
        for (int32_t g = 0; g < 2; ++g) {
            EXPECT_TRUE(back.groups[g]->appearance->IsEqual(*copy.groups[g]->appearance)) << c.version;
            ASSERT_EQ(back.groups[g]->links.GetLength(), copy.groups[g]->links.GetLength()) << c.version;
            // Links must resolve to the same objects of the open scene, so pointers are compared.
            EXPECT_EQ(back.groups[g]->links[0], copy.groups[g]->links[0]) << c.version;
        }
        if (c.groups == 3) {
            EXPECT_EQ(back.groups[2]->links.GetLength(), 9) << c.version;
        }
    }
    // Streams before version 34 held old path records; they are not written.
    KxOpShadFragMaterialElementCopy copy = Capture();
    // Starts at 0 because this write has to fail: the 16 checked below can come only from the
    // writer.
    int32_t error = 0;
    shadow_material_testing::WriteInArchive(
        kernel->GetScene(), 33, [&](KxOpElementWriteContext& c) { copy.Write(c); }, &error);
    EXPECT_EQ(error, 16);
    KxOglNode::Release(base);
}

// Damaged copies: the stream error, and the groups kept from before the damage.
TEST_F(ShadowMaterial, DamagedCopiesStopWithError16AndKeepTheGroupsReadBefore) {
    Element::OverrideColour(kernel.get(), Links({0}), 1.0, 0.0, 0.0);
    Element::OverrideColour(kernel.get(), Links({1}), 0.0, 1.0, 0.0);
    KxOpShadFragMaterialElementCopy copy = Capture();
    const std::vector<uint8_t> good = WriteCopy(copy, 449);
    KxOglAppearance* shown = Shown(0);
    KxOpLinkList one = Links({0});
    auto* notAppearance = new KxOglMaterial;
    notAppearance->AddRef();
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t error;
        int32_t groups;
    };
    // An error of 0 in this table means that any error will do, as where the bytes simply run out.
    // The last number is how many complete groups must remain.
    const Case cases[] = {
        {"negative count",
         WriteRaw(449, [](KxOpElementWriteContext& c) { c.GetStream()->WriteInt32Value(-1); }), 16, 0},
        {"count beyond the bytes",
         WriteRaw(449, [](KxOpElementWriteContext& c) { c.GetStream()->WriteInt32Value(0x7fffffff); }), 0, 0},
        {"null group object",
         WriteRaw(449,
                  [](KxOpElementWriteContext& c) {
                      c.GetStream()->WriteInt32Value(1);
                      KxOglNode::WriteTyped(c.GetStream(), nullptr);
                  }),
         16, 0},
        {"a material for an appearance",
         WriteRaw(449,
                  [&](KxOpElementWriteContext& c) {
                      // Announces two groups and writes the first one whole; the second begins
                      // with an object of the wrong type, so exactly one group is kept.
                      c.GetStream()->WriteInt32Value(2);
                      KxOglNode::WriteTyped(c.GetStream(), shown);
                      c.pathTable->WriteNodeRefs(c.GetStream(), one);
                      KxOglNode::WriteTyped(c.GetStream(), notAppearance);
                  }),
         16, 1},
        {"cut inside the second group", std::vector<uint8_t>(good.begin(), good.end() - 12), 0, 1},
    };
    for (const Case& c : cases) {
        KxOpShadFragMaterialElementCopy back(Element::GetClass());
        const int32_t error = ReadCopy(c.bytes, 449, &back);
        // A table value of 0 is no expected result; it only asks that the read failed somehow.
        if (c.error) {
            EXPECT_EQ(error, c.error) << c.name;
        } else {
            EXPECT_NE(error, 0) << c.name;
        }
        EXPECT_EQ(back.groups.GetLength(), c.groups) << c.name;
        EXPECT_EQ(back.baseAppearance, nullptr) << c.name;
    }
    KxOglNode::Release(notAppearance);
}

TEST_F(ShadowMaterial, SetColourIsOneUndoStepThatAlsoResetsTheTemporaryColour) {
    KxOglAppearance* own = Shown(0);
    KxOpSelection selection;
    selection.AddPath(leaves[0], true);
    const double temporary[3] = {0.0, 0.0, 1.0};
    // The temporary blue goes on first. If SetColour didn't clear it, blue would still cover the
    // new red and the check of the third channel would fail.
    kernel->OverrideTempColour(&selection, temporary);
    const double red[3] = {1.0, 0.0, 0.0};
    kernel->SetColour(&selection, red);
    EXPECT_EQ(ShownMaterial(0)->diffuse[0], 1.0f);
    EXPECT_EQ(ShownMaterial(0)->diffuse[2], 0.0f);
    KxUString name;
    ASSERT_TRUE(kernel->GetUndoName(&name));
    EXPECT_EQ(std::u16string(name.GetData()), u"替代外观");
    // One undo takes back the whole call. The leaf then equals its model appearance, so the
    // temporary blue doesn't return either.
    ASSERT_TRUE(kernel->Undo());
    EXPECT_FALSE(HasUndo());
    EXPECT_TRUE(own->IsEqual(*Shown(0)));
    EXPECT_FALSE(Bound(0));
}

TEST_F(ShadowMaterial, SetColourWithoutASelectionOnlyResetsTheWholeScenesTemporaryColour) {
    const double blue[3] = {0.0, 0.0, 1.0};
    kernel->OverrideTempColour(nullptr, blue);
    // A null selection stands for the whole scene here, so each of the twelve leaves gets a
    // record.
    EXPECT_EQ(Element::Of(kernel.get())->GetTempDict()->Count(), 12u);
    kernel->SetColour(nullptr, blue);
    // The colour passed with a null selection is not applied: the records go, and no leaf ends up
    // bound.
    EXPECT_EQ(Element::Of(kernel.get())->GetTempDict()->Count(), 0u);
    for (int i = 0; i < 12; ++i) EXPECT_FALSE(Bound(i)) << i;
}

TEST_F(ShadowMaterial, TheSelectionsColourAndTransparencyAskTheTemporaryLayerFirst) {
    KxOpSelection selection;
    selection.AddPath(leaves[1], true);
    const double green[3] = {0.0, 1.0, 0.0};
    const double blue[3] = {0.0, 0.0, 1.0};
    struct Case {
        const char* name;
        std::function<void()> change;
        double green;
        double transparency;
    };
    // The cases run in order and each builds on what the one before left. The temporary blue gives
    // green 0 over the permanent 1.0, its reset uncovers 1.0 and 0.25 again, and the last case
    // returns to the model's 0.5 and 0.
    const Case cases[] = {
        {"model", [] {}, 0.5, 0.0},
        {"permanent",
         [&] {
             kernel->SetColour(&selection, green);
             kernel->SetTransparency(&selection, 0.25);
         },
         1.0, 0.25},
        {"temporary",
         [&] {
             kernel->OverrideTempColour(&selection, blue);
             kernel->OverrideTempTransparency(&selection, 0.75);
         },
         0.0, 0.75},
        {"temporary reset", [&] { kernel->ResetTempAppearance(&selection); }, 1.0, 0.25},
        {"all reset", [&] { kernel->ResetAllAppearance(&selection); }, 0.5, 0.0},
    };
    for (const Case& c : cases) {
        c.change();
        double colour[3];
        EXPECT_TRUE(kernel->GetSelectionColour(&selection, colour)) << c.name;
        EXPECT_EQ(colour[1], c.green) << c.name;
        EXPECT_EQ(kernel->GetSelectionTransparency(&selection), c.transparency) << c.name;
    }
    EXPECT_EQ(KxOpKernelEx::GetFragmentMaterial(leaves[1]->shapes[0]), ShownMaterial(1));
    // An appearance-less leaf answers false and 0.
    leaves[2]->shapes[0]->SetAppearance(nullptr);
    KxOpSelection bare;
    bare.AddPath(leaves[2], true);
    // Starts at 1 to show that the call writes zeros even when it answers false.
    double colour[3] = {1, 1, 1};
    EXPECT_FALSE(kernel->GetSelectionColour(&bare, colour));
    EXPECT_EQ(colour[0], 0.0);
    EXPECT_EQ(kernel->GetSelectionTransparency(&bare), 0.0);
    EXPECT_FALSE(kernel->GetSelectionColour(nullptr, colour));
}

TEST_F(ShadowMaterial, ResetAppearanceOnNeverOverriddenFragmentsLeavesNoUndoStep) {
    KxOpSelection selection;
    selection.AddPath(leaves[1], true);
    kernel->ResetAppearance(&selection);
    // A null selection takes the reset over the whole scene, which was never overridden either, so
    // no step may appear.
    kernel->ResetAppearance(nullptr);
    EXPECT_FALSE(HasUndo());
    const double blue[3] = {0.0, 0.0, 1.0};
    // A temporary colour set and taken away again changes nothing permanent, so there is still
    // nothing to undo.
    kernel->OverrideTempColour(&selection, blue);
    kernel->ResetTempColour(&selection);
    EXPECT_FALSE(HasUndo());
}

}  // namespace
}  // namespace shadow_material_element_test
