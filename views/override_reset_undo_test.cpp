#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "formats/scenes/zor_plugin_testing.h"
#include "graphics/appearance/appearance.h"
#include "graphics/appearance/json_asset.h"
#include "kernel/kernel_ex.h"
#include "math/transform.h"
#include "scene/core_shape.h"
#include "scene/instance_link.h"
#include "selection/selection.h"
#include "views/shadow_material_document_testing.h"
#include "views/shadow_material_element.h"
#include "views/shadow_transform_ops.h"

namespace override_reset_undo_test {
namespace {

using Element = KxOpShadFragMaterialElement;
using zor_plugin_testing::ChunkBodies;
using zor_plugin_testing::Wide;

// What every leaf of the document shows: its appearance by value, whether it is overridden, its
// displayed transform and whether that is overridden.
struct LeafState {
    bool bound = false;
    KxOglAppearance* appearance = nullptr;  // a counted clone
    bool moved = false;
    double transform[12] = {};
};

class Snapshot {
public:
    explicit Snapshot(const std::vector<KxOaGeometryLink*>& leaves) {
        for (KxOaGeometryLink* leaf : leaves) {
            KxOaFragment* shape = leaf->shapes[0];
            LeafState state;
            state.bound = shape->IsBound();
            if (KxOglAppearance* shown = shape->GetAppearance()) {
                state.appearance = shown->Clone();
                state.appearance->AddRef();
            }
            state.moved = KxOpFragmentIsOverridden(shape);
            KxLTransform3f shown = KxOpFragmentStageTransform(shape, 0, 5);
            KxLTransform3f::MakeGeneral(&shown);
            std::memcpy(state.transform, &shown.affine.linear.m[0], sizeof(state.transform));
            m_leaves.push_back(state);
        }
    }
    ~Snapshot() {
        for (LeafState& state : m_leaves)
            if (state.appearance) KxOglNode::Release(state.appearance);
    }
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;

    int32_t Overridden() const {
        int32_t count = 0;
        for (const LeafState& state : m_leaves) count += state.bound || state.moved ? 1 : 0;
        return count;
    }
    // Equal leaf for leaf, appearances by value and transforms bit for bit.
    ::testing::AssertionResult Equals(const Snapshot& other) const {
        for (size_t i = 0; i < m_leaves.size(); ++i) {
            const LeafState& a = m_leaves[i];
            const LeafState& b = other.m_leaves[i];
            const bool sameLook = a.appearance && b.appearance ? a.appearance->IsEqual(*b.appearance)
                                                               : a.appearance == b.appearance;
            if (a.bound != b.bound || !sameLook)
                return ::testing::AssertionFailure() << "leaf " << i << " shows another appearance";
            if (a.moved != b.moved || std::memcmp(a.transform, b.transform, sizeof(a.transform)) != 0)
                return ::testing::AssertionFailure() << "leaf " << i << " stands elsewhere";
        }
        return ::testing::AssertionSuccess();
    }

private:
    std::vector<LeafState> m_leaves;
};

// A document of our writer opened through the kernel: 12 geometry nodes, each with a material.
// It is saved once, so that every open of it brings the same lights rather than new defaults.
class OverrideResetUndo : public ::testing::Test, protected shadow_material_testing::DocumentKernel {
protected:
    void SetUp() override {
        ASSERT_TRUE(OpenDocument(12));
        ASSERT_TRUE(kernel->Save(Wide(dir.File("base.zor")).c_str(), nullptr));
        KxOglJsonLustreAsset::Init();
    }
    void TearDown() override { KxOglJsonLustreAsset::Term(); }

    bool Reopen() {
        if (kernel->Open(Wide(dir.File("base.zor")).c_str(), nullptr) >= 64u) return false;
        leaves = SceneLeaves();
        selection.Clear();
        for (size_t i : {1u, 4u, 7u}) selection.AddPath(leaves[i], true);
        return leaves.size() == 12u;
    }
    // The chunks of the document saved to one path, but the file information, which names a new
    // revision with every save.
    std::map<std::string, std::string> Saved() {
        const std::string path = dir.File("saved.zor");
        EXPECT_TRUE(kernel->Save(Wide(path).c_str(), nullptr));
        std::map<std::string, std::string> bodies = ChunkBodies(path);
        EXPECT_EQ(bodies.erase("KxOpZavFileInfoChunk"), 1u);
        return bodies;
    }
    bool HasUndo() {
        KxUString name;
        return kernel->GetUndoName(&name);
    }

    std::vector<KxOaGeometryLink*> leaves;
    KxOpSelection selection;
};

// Mend: every reset that removes permanent overrides is one undo step. Undoing it brings each
// removed override back as it was; undoing the override too leaves nothing overridden and a
// document that saves chunk for chunk as the one opened; redoing both gives the reset state.
TEST_F(OverrideResetUndo, EveryResetOfPermanentOverridesIsOneStepThatUndoesAndRedoesExactly) {
    KxOglJsonLustreAsset* asset = new KxOglJsonLustreAsset;
    asset->AddRef();
    asset->SetText(R"({"materials":{"m":{"properties":{"look":{"tint":{"values":[1]}}}}}})");
    KxLTransform3f move;
    const KxLVec3f step{0.25, -2.0, 7.5};
    KxLTransform3f::Translate(&move, &step);
    const double red[3] = {1.0, 0.0, 0.0};
    const auto colour = [&] { kernel->OverrideColour(&selection, red); };
    struct Case {
        const char* name;
        std::function<void()> override;
        std::function<void()> reset;
    };
    const Case cases[] = {
        {"every appearance of the selection", colour, [&] { kernel->ResetAllAppearance(&selection); }},
        {"every appearance of the model", colour, [&] { kernel->ResetAllAppearance(nullptr); }},
        {"the permanent appearance", colour, [&] { kernel->ResetAppearance(&selection); }},
        {"the colour", colour, [&] { kernel->ResetColour(&selection); }},
        {"the transparency", [&] { kernel->OverrideTransparency(&selection, 0.75); },
         [&] { kernel->ResetTransparency(&selection); }},
        {"the material", [&] { kernel->OverrideMaterial(&selection, asset); },
         [&] { kernel->ResetMaterial(&selection); }},
        {"the model's colour and transparency", colour,
         [&] { Element::ResetModelColourAndTransparency(kernel.get()); }},
        {"the transforms of the selection", [&] { kernel->ApplyTransform(&selection, move, false); },
         [&] { kernel->ResetTransforms(&selection); }},
        {"every transform", [&] { kernel->ApplyTransform(&selection, move, false); },
         [&] { kernel->ResetAllTransforms(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Reopen());
        const std::map<std::string, std::string> opened = Saved();
        ASSERT_GT(opened.size(), 4u);
        ASSERT_TRUE(Reopen());
        const Snapshot original(leaves);
        ASSERT_EQ(original.Overridden(), 0);
        c.override();
        const Snapshot overridden(leaves);
        ASSERT_EQ(overridden.Overridden(), 3);
        c.reset();
        const Snapshot reset(leaves);
        ASSERT_FALSE(reset.Equals(overridden));

        ASSERT_TRUE(kernel->Undo());
        EXPECT_TRUE(Snapshot(leaves).Equals(overridden));
        ASSERT_TRUE(kernel->Undo());
        const Snapshot undone(leaves);
        EXPECT_EQ(undone.Overridden(), 0);
        EXPECT_TRUE(undone.Equals(original));
        EXPECT_TRUE(Saved() == opened);

        ASSERT_TRUE(kernel->Redo());
        EXPECT_TRUE(Snapshot(leaves).Equals(overridden));
        ASSERT_TRUE(kernel->Redo());
        EXPECT_TRUE(Snapshot(leaves).Equals(reset));
        EXPECT_FALSE(kernel->Redo());
    }
    KxOglNode::Release(asset);
}

// Temporary values are transient: a reset that finds nothing permanent records no step, and one
// that does records only the permanent part.
TEST_F(OverrideResetUndo, ResettingOnlyTemporaryValuesRecordsNothing) {
    ASSERT_TRUE(Reopen());
    const Snapshot original(leaves);
    const double blue[3] = {0.0, 0.0, 1.0};
    kernel->OverrideTempColour(&selection, blue);
    kernel->OverrideTempTransparency(nullptr, 0.5);
    kernel->ResetAllAppearance(nullptr);
    EXPECT_FALSE(HasUndo());
    EXPECT_TRUE(Snapshot(leaves).Equals(original));

    const double red[3] = {1.0, 0.0, 0.0};
    kernel->OverrideColour(&selection, red);
    const Snapshot coloured(leaves);
    kernel->OverrideTempColour(&selection, blue);
    kernel->ResetAllAppearance(&selection);
    EXPECT_TRUE(Snapshot(leaves).Equals(original));
    ASSERT_TRUE(kernel->Undo());
    double shown[3];
    EXPECT_FALSE(Element::GetTempColour(kernel.get(), leaves[1], shown));
    EXPECT_TRUE(Snapshot(leaves).Equals(coloured));
    ASSERT_TRUE(kernel->Undo());
    EXPECT_TRUE(Snapshot(leaves).Equals(original));
    EXPECT_FALSE(HasUndo());
}

}  // namespace
}  // namespace override_reset_undo_test
