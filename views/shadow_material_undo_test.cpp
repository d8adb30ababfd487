/*
 * Drives the material override element through an open kernel document and checks what undo and
 * redo leave on the fragments. The fixture notes each leaf's fragment and original appearance
 * before anything changes; most tests then override or reset a run of leaves from the front, undo,
 * and compare appearance pointers with that baseline. The larger fixture crosses the size at which
 * one record per fragment gives way to a single record of the whole element. The last test leaves
 * the undo history out and feeds hand-written bytes straight to the element's Read.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "formats/native/zor_testing.h"
#include "formats/scenes/zor_plugin_testing.h"
#include "graphics/appearance/appearance.h"
#include "graphics/appearance/material.h"
#include "kernel/element_context.h"
#include "kernel/kernel.h"
#include "kernel/kernel_ex.h"
#include "kernel/kernel_module.h"
#include "kernel/undo_store.h"
#include "runtime/resource.h"
#include "scene/core_shape.h"
#include "scene/instance_link.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"
#include "testing/temp_dir.h"
#include "views/shadow_material_document_testing.h"
#include "views/shadow_material_element.h"

namespace shadow_material_undo_test {
namespace {

using Element = KxOpShadFragMaterialElement;

// A kernel with a native document of geometry nodes open, one fragment each, each with its own
// material.
class ShadowMaterialUndo : public ::testing::Test, protected shadow_material_testing::DocumentKernel {
protected:
    void SetUp() override {
        ASSERT_TRUE(OpenDocument(nodes));
        leaves = SceneLeaves();
        // Fatal, because leaves, shapes and own are indexed together by leaf number without bounds
        // checks; too few leaves would turn into reads past a vector.
        ASSERT_EQ(leaves.size(), size_t(nodes));
        for (KxOaGeometryLink* leaf : leaves) {
            shapes.push_back(leaf->shapes[0]);
            // The tests compare these pointers for identity, so a leaf that gets back an equal
            // copy counts as not restored.
            own.push_back(leaf->shapes[0]->GetAppearance());
        }
        // A whole-element record of 10^5 leaves is larger than the default limit keeps.
        kernel->SetUndoLimit(1 << 30);
    }

    // The run starts at leaf 0, so leaf number count is the first one left untouched. A count
    // above nodes would index past leaves.
    KxOpLinkList First(size_t count) {
        KxOpLinkList links;
        for (size_t i = 0; i < count; ++i) links.PushBack(leaves[i]);
        return links;
    }
    KxOglAppearance* Shown(size_t i) { return shapes[i]->GetAppearance(); }
    // Needs a fragment that has an appearance, since a null from Shown would be dereferenced.
    float Red(size_t i) { return Shown(i)->material->diffuse[0]; }
    // The element records of the newest undo step (its object table not counted).
    int32_t RecordsOfTopStep() {
        KxOpUndoStore scratch;
        // The -1 keeps a missing step apart from a real count. The tests undo the same step after
        // counting it, so extracting must leave the history usable.
        if (!KxOpUndoStore::ExtractStep(kernel->GetUndoHistory(), &scratch)) return -1;
        int32_t count = 0;
        for (; scratch.HasRecords(); scratch.Pop()) ++count;
        // The object table is one of the records popped: 100001 popped give 100000, and 2 popped
        // give 1.
        return count - 1;
    }
    std::u16string UndoName() {
        KxUString name;
        kernel->GetUndoName(&name);
        return name.GetData() ? std::u16string(name.GetData()) : std::u16string();
    }

    int32_t nodes = 12;
    std::vector<KxOaGeometryLink*> leaves;
    std::vector<KxOaFragment*> shapes;
    std::vector<KxOglAppearance*> own;  // the model's appearances
};

// Selections on both sides of the per-fragment limit.
class ShadowMaterialAtTheLimit : public ShadowMaterialUndo {
protected:
    // Set in the constructor because SetUp, which opens the document with this count, runs after
    // it. The larger selection takes 100001 leaves, so 100002 keeps one untouched leaf, at index
    // 100001, to compare with.
    ShadowMaterialAtTheLimit() { nodes = 100002; }
};

TEST_F(ShadowMaterialAtTheLimit, SeparatesRecordsPerFragmentFromOneWholeElementRecord) {
    struct Case {
        size_t fragments;
        int32_t records;
    };
    // A selection of exactly 100000 is still recorded fragment by fragment; one more collapses the
    // step into a single record.
    const Case cases[] = {{100000, 100000}, {100001, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fragments);
        // Leaf 0 turns green first, so its state before the red step differs from the model's. An
        // undo that went straight back to the model appearance would then be caught.
        Element::OverrideColour(kernel.get(), First(1), 0.0, 1.0, 0.0);
        Element::OverrideColour(kernel.get(), First(c.fragments), 1.0, 0.0, 0.0);
        EXPECT_EQ(UndoName(), u"替代外观");
        EXPECT_EQ(RecordsOfTopStep(), c.records);
        EXPECT_EQ(Red(c.fragments - 1), 1.0f);
        EXPECT_EQ(Shown(c.fragments), own[c.fragments]);
        ASSERT_TRUE(kernel->Undo());
        // The earlier permanent override is back, and every other leaf shows its very model object.
        EXPECT_TRUE(shapes[0]->IsBound());
        EXPECT_EQ(Shown(0)->material->diffuse[0], 0.0f);
        EXPECT_EQ(Shown(0)->material->diffuse[1], 1.0f);
        for (size_t i = 1; i < c.fragments; ++i) {
            // Both signs are needed: the right pointer, and no override left bound. The loop stops
            // at the first bad leaf, so a broken undo does not print 100000 failures.
            if (Shown(i) != own[i] || shapes[i]->IsBound()) {
                ADD_FAILURE() << "leaf " << i << " not restored";
                break;
            }
        }
        ASSERT_TRUE(kernel->Undo());
        EXPECT_EQ(Shown(0), own[0]);
        EXPECT_FALSE(shapes[0]->IsBound());
        // Both steps of this case are undone by now; dropping them from the redo side lets the
        // next case start without leftovers.
        kernel->ClearRedoHistory();
    }
}

// Mend: resetting both layers of more fragments than are locked one by one takes one record of the
// element when a permanent override goes, and none when only temporary values do.
TEST_F(ShadowMaterialAtTheLimit, ResettingBothLayersOfManyFragmentsRecordsOnlyWhatWasPermanent) {
    // Only temporary values are set and reset here, so no step appears and the undo name stays
    // empty.
    Element::OverrideTempColour(kernel.get(), First(100001), 0.0, 0.0, 1.0);
    Element::ResetPermAndTempAppearance(kernel.get(), First(100001));
    EXPECT_EQ(UndoName(), u"");
    EXPECT_EQ(Shown(100000), own[100000]);
    // Leaves 0 to 2 now lose a permanent override in the reset while the other 99998 lose only a
    // temporary one.
    Element::OverrideColour(kernel.get(), First(3), 1.0, 0.0, 0.0);
    Element::OverrideTempColour(kernel.get(), First(100001), 0.0, 0.0, 1.0);
    Element::ResetPermAndTempAppearance(kernel.get(), First(100001));
    EXPECT_EQ(RecordsOfTopStep(), 1);
    EXPECT_EQ(Shown(2), own[2]);
    EXPECT_FALSE(shapes[2]->IsBound());
    ASSERT_TRUE(kernel->Undo());
    EXPECT_TRUE(shapes[2]->IsBound());
    EXPECT_EQ(Red(2), 1.0f);
    // Leaf 3 had just the temporary blue, which undo does not bring back.
    EXPECT_EQ(Shown(3), own[3]);
    EXPECT_FALSE(shapes[3]->IsBound());
    // The temporary colour made no step of its own, so the second undo reaches the red override.
    ASSERT_TRUE(kernel->Undo());
    EXPECT_EQ(Shown(2), own[2]);
    EXPECT_FALSE(shapes[2]->IsBound());
}

TEST_F(ShadowMaterialUndo, AFragmentWithoutAppearanceGetsNoneBackByUndo) {
    KxOaFragment* shape = shapes[5];
    // Set on the fragment directly, outside the element, so null and not own[5] is the state undo
    // has to return to. Leaf 5 is the last one that First(6) selects.
    shape->SetAppearance(nullptr);
    Element::OverrideColour(kernel.get(), First(6), 0.0, 0.0, 1.0);
    ASSERT_NE(shape->GetAppearance(), nullptr);
    EXPECT_EQ(shape->GetAppearance()->material->diffuse[2], 1.0f);
    // Without a record for none, the step read past the record and failed as a whole.
    ASSERT_TRUE(kernel->Undo());
    EXPECT_EQ(shape->GetAppearance(), nullptr);
    EXPECT_EQ(Shown(4), own[4]);
    ASSERT_TRUE(kernel->Redo());
    ASSERT_NE(shape->GetAppearance(), nullptr);
    EXPECT_EQ(shape->GetAppearance()->material->diffuse[2], 1.0f);
}

TEST_F(ShadowMaterialUndo, UndoUnderATemporaryColourBringsBackThePermanentAppearanceBelowIt) {
    Element::OverrideTempColour(kernel.get(), First(3), 0.0, 0.0, 1.0);
    Element::OverrideColour(kernel.get(), First(3), 1.0, 0.0, 0.0);
    ASSERT_TRUE(kernel->Undo());
    // The temporary blue still covers the leaf, so this alone cannot tell whether the red below it
    // is gone.
    EXPECT_EQ(Shown(2)->material->diffuse[2], 1.0f);
    // The record's permanent appearance was undone too, else clearing would show the red again.
    Element::ClearAllTemp(kernel.get());
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Shown(i), own[i]);
        EXPECT_FALSE(shapes[i]->IsBound());
    }
}

// An undo replay's context: typed objects come from a table by index.
class TableContext : public KxOpElementReadContext {
public:
    TableContext(KxUReadStream* stream, std::vector<KxOglNode*> table)
        : KxOpElementReadContext(stream, ePurposeUndoReplay, nullptr, nullptr, nullptr),
          m_table(std::move(table)) {}
    // An id outside the table, negative ones included, gives null. The table holds plain pointers
    // and no references, so its nodes must outlive the context.
    KxOglNode* ReadTypedNode(int32_t id) override {
        return id >= 0 && size_t(id) < m_table.size() ? m_table[size_t(id)] : nullptr;
    }

private:
    std::vector<KxOglNode*> m_table;
};

TEST_F(ShadowMaterialUndo, AFragmentRecordOutsideTheTableOrOfAnotherTypeIsError16) {
    KxOglMaterial* material = own[2]->material;
    struct Case {
        const char* name;
        uint32_t index;
        std::vector<KxOglNode*> table;
        int32_t error;
        KxOglAppearance* shown;
    };
    // 0xFFFFFFFF alone means no appearance and reads without error. Its neighbour 0xFFFFFFFE is an
    // index like the others and fails, as does an entry of the wrong type. After an error the
    // fragment must still show own[0].
    const Case cases[] = {
        {"in the table", 0, {own[1]}, 0, own[1]},
        {"beyond the table", 1, {own[1]}, 16, own[0]},
        {"far beyond", 0x7FFFFFFFu, {own[1]}, 16, own[0]},
        {"far beyond, the model's own", 0xFFFFFFFEu, {own[1]}, 16, own[0]},
        {"not an appearance", 0, {material}, 16, own[0]},
        {"none", 0xFFFFFFFFu, {}, 0, nullptr},
    };
    Element* element = Element::Of(kernel.get());
    ASSERT_NE(element, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxOaFragment* shape = shapes[0];
        // Each case starts from own[0] again, since the first one leaves own[1] on the fragment.
        shape->SetAppearance(own[0]);
        KxUStreamBuffer buffer;
        KxUWriteStream write(&buffer);
        ASSERT_TRUE(write.Begin(false, false));
        write.WriteUInt32(c.index);
        ASSERT_TRUE(write.End());
        KxUReadStream read(&buffer);
        ASSERT_TRUE(read.Begin(false, false));
        TableContext context(&read, c.table);
        // The bytes hold just the index; the fragment that receives the appearance comes from
        // here.
        context.lockObject = shape;
        element->Read(context, 0);
        EXPECT_EQ(read.error, c.error);
        EXPECT_EQ(shape->GetAppearance(), c.shown);
    }
}

}  // namespace
}  // namespace shadow_material_undo_test
