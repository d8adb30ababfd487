/*
 * Checks the permanent and temporary moves of fragments against a running kernel with a document
 * open. The fixture writes a small native document, opens it and collects the leaves that carry
 * shapes in iteration order, so that a test names an occurrence by its index. Expected positions
 * are products written in the order the parts apply: the model position, then the permanent move,
 * then the temporary one. The tests take that state through undo, saving and reopening, archive
 * streams and a filtering action, and compare what the fragments show with what the store holds.
 * The registration test stands apart from the fixture and starts and ends the kernel itself.
 */
#include <gtest/gtest.h>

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
#include "kernel/model_action.h"
#include "kernel/temp_transform_backup.h"
#include "runtime/resource.h"
#include "scene/core_shape.h"
#include "scene/instance_link.h"
#include "scene/node.h"
#include "scene/partition.h"
#include "selection/selection.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"
#include "testing/temp_dir.h"
#include "views/shadow_material_testing.h"
#include "views/shadow_transform_copy.h"
#include "views/shadow_transform_element.h"
#include "views/shadow_transform_testing.h"

namespace shadow_transform_element_test {
namespace {

using Element = KxOpShadFragTransformElement;
using shadow_transform_testing::Near;
using shadow_transform_testing::Product;
using shadow_transform_testing::ScaledMove;
using shadow_transform_testing::Translation;
using zor_plugin_testing::Wide;

// The leaf must have at least one shape, which the fixture ensures by collecting only such leaves.
KxOaFragment* First(KxOaGeometryLink* leaf) {
    return leaf->shapes[0];
}

// Stages 0 to 5 take in everything, the permanent move and the temporary one included.
KxLTransform3f Shown(KxOaGeometryLink* leaf) {
    return KxOpFragmentStageTransform(First(leaf), 0, 5);
}

// Stopping at stage 4 leaves the overrides out, so the result stays the same while a leaf is moved
// and can be read before or after the move.
KxLTransform3f ModelPosition(KxOaGeometryLink* leaf) {
    return KxOpFragmentStageTransform(First(leaf), 0, 4);
}

// A kernel with a native document open: six nodes, then node 6 under both groups "Left" and
// "Right"; leaves 6 and 7 are its two occurrences.
class ShadowTransform : public shadow_transform_testing::KernelTest {
protected:
    void SetUp() override {
        zor_testing::Model model;
        model.nodes = 6;
        model.sharedNode = true;
        path = dir.File("plant.zor");
        ASSERT_TRUE(zor_plugin_testing::WriteDocumentFile(path, model, {}));
        OpenDocument(path);
    }
    // Also used to reopen a saved file in the middle of a test; after it, link pointers taken from
    // the earlier document must not be used.
    void OpenDocument(const std::string& file) {
        ASSERT_LT(Open(file), 64u);
        leaves.clear();
        for (KxOaLeafIterator it(Root()); it.current; it.Next())
            if (KxOaLinkAsGeometry(it.current)->shapes.GetLength())
                leaves.push_back(KxOaLinkAsGeometry(it.current));
        // Nodes 0 to 5 give one leaf each and the shared node gives two, 6 + 2 = 8, with the
        // shared pair last.
        ASSERT_EQ(leaves.size(), 8u);
        ASSERT_EQ(leaves[6]->node, leaves[7]->node);
    }
    KxOaInstanceLink* Root() { return kernel->GetCurrentSceneRoot()->GetFirstLink(); }
    KxOpLinkList Links(std::vector<int> indices) {
        KxOpLinkList links;
        for (int i : indices) links.PushBack(leaves[size_t(i)]);
        return links;
    }
    // Asks the leaf's first fragment, not the store, so it tells what the scene holds even when
    // the store has no record.
    bool Overridden(int i) { return KxOpFragmentIsOverridden(First(leaves[size_t(i)])); }
    KxLTransform3f Shown(int i) { return shadow_transform_element_test::Shown(leaves[size_t(i)]); }
    KxLTransform3f Model(int i) { return ModelPosition(leaves[size_t(i)]); }
    // A missing record marks the test as failed but does not stop it, because EXPECT_EQ lets the
    // function go on and return out.
    KxLTransform3f Temp(int i) {
        KxLTransform3f out;
        EXPECT_EQ(Element::GetTempTransform(kernel.get(), leaves[size_t(i)], &out), 1);
        return out;
    }

    std::vector<KxOaGeometryLink*> leaves;
    std::string path;
};

// Both calls multiply into the one record of leaf 6, so the record ends as t1 followed by t2 while
// the fragment gets each move in turn. Leaf 7 shows the same node through another link and must
// keep its position and have no record.
TEST_F(ShadowTransform, TemporaryMovesAccumulateOnOneOccurrenceAndLeaveNoUndoStep) {
    const KxLTransform3f t1 = Translation(1, 2, 3);
    const KxLTransform3f t2 = Product({ScaledMove(2, 0), Translation(0, -1, 0)});
    const KxLTransform3f before = Shown(6);
    const KxLTransform3f other = Shown(7);
    Element::ApplyTempTransform(kernel.get(), leaves[6], t1);
    Element::ApplyTempTransform(kernel.get(), leaves[6], t2);
    EXPECT_TRUE(Near(Temp(6), Product({t1, t2})));
    EXPECT_TRUE(Near(Shown(6), Product({before, t1, t2})));
    EXPECT_TRUE(Near(Shown(7), other));
    KxLTransform3f none;
    EXPECT_EQ(Element::GetTempTransform(kernel.get(), leaves[7], &none), 0);
    EXPECT_FALSE(HasUndo());
}

// With a permanent 5 along x and a temporary 7 along z, the leaf stands at the model position plus
// (5, 0, 7); the reset must leave it at plus (0, 0, 7). The reset goes through the kernel with a
// selection, and the record must still hold the temporary part afterwards.
TEST_F(ShadowTransform, ResetShowsTheModelPositionMovedByTheTemporaryTransform) {
    const KxLTransform3f move = Translation(5, 0, 0);
    const KxLTransform3f temp = Translation(0, 0, 7);
    Element::ApplyTransform(kernel.get(), leaves[1], move);
    Element::ApplyTempTransform(kernel.get(), leaves[1], temp);
    EXPECT_TRUE(Near(Shown(1), Product({Model(1), move, temp})));
    KxOpSelection selection;
    selection.AddPath(leaves[1]);
    kernel->ResetTransforms(&selection);
    EXPECT_TRUE(Near(Shown(1), Product({Model(1), temp})));
    EXPECT_TRUE(Near(Temp(1), temp));
}

// The permanent move arrives while the temporary one is already showing, yet it has to end up
// beneath it: model, move, temp. Undo and redo then change the middle factor alone, and the record
// of the temporary move survives both.
TEST_F(ShadowTransform, APermanentMoveUnderATemporaryOneUndoesToTheOldPermanentPart) {
    const KxLTransform3f temp = Translation(0, 3, 0);
    const KxLTransform3f move = Product({ScaledMove(0.5, 0), Translation(1, 0, 0)});
    Element::ApplyTempTransform(kernel.get(), leaves[2], temp);
    // The temporary move must leave no undo step, so the step found further down can only come
    // from the permanent move.
    ASSERT_FALSE(HasUndo());
    KxOpSelection selection;
    selection.AddPath(leaves[2]);
    kernel->ApplyTransform(&selection, move, false);
    EXPECT_TRUE(Near(Shown(2), Product({Model(2), move, temp})));
    ASSERT_TRUE(HasUndo());
    ASSERT_TRUE(kernel->Undo());
    EXPECT_TRUE(Near(Shown(2), Product({Model(2), temp})));
    EXPECT_TRUE(Near(Temp(2), temp));
    ASSERT_TRUE(kernel->Redo());
    EXPECT_TRUE(Near(Shown(2), Product({Model(2), move, temp})));
}

TEST_F(ShadowTransform, TemporaryMovesTakenOffIntoABackupComeBackTheSame) {
    // Leaf 0 gets its permanent move first, so the record made by the temporary move starts from
    // an already overridden fragment. Leaves 3 and 7 have a temporary move only.
    Element::ApplyTransform(kernel.get(), leaves[0], Translation(0, 0, 1));
    Element::ApplyTempTransform(kernel.get(), leaves[0], Translation(2, 0, 0));
    Element::ApplyTempTransform(kernel.get(), leaves[3], ScaledMove(3, 0));
    Element::ApplyTempTransform(kernel.get(), leaves[7], Translation(0, 4, 0));
    const std::vector<KxLTransform3f> before = {Shown(0), Shown(3), Shown(7)};
    KxOpTempTransformBackup backup;
    Element::RemoveTempTransforms(kernel.get(), &backup);
    ASSERT_EQ(backup.leaves.GetLength(), 3);
    EXPECT_EQ(backup.leaves[0], leaves[0]);  // the store's order
    EXPECT_EQ(backup.leaves[2], leaves[7]);
    // Only the temporary part comes off: leaf 0 keeps its permanent move of 1 along z.
    EXPECT_TRUE(Near(Shown(0), Product({Model(0), Translation(0, 0, 1)})));
    EXPECT_TRUE(Near(Shown(3), Model(3)));
    // Leaf 3 had no permanent override, so with the temporary move gone the fragment must no
    // longer count as moved at all.
    EXPECT_FALSE(Overridden(3));
    EXPECT_EQ(Element::Of(kernel.get())->GetStore()->GetCount(), 0);
    Element::ApplyTempTransforms(kernel.get(), backup);
    EXPECT_TRUE(Near(Shown(0), before[0]));
    EXPECT_TRUE(Near(Shown(3), before[1]));
    EXPECT_TRUE(Near(Shown(7), before[2]));
}

// Leaf 3 has a permanent move over a placement level, leaf 4 a permanent and a temporary move, and
// leaf 5 a temporary move only. The file must carry the moves of 3 and 4 and nothing of the
// temporary ones, while the open document still shows them after the save.
TEST_F(ShadowTransform, ASaveKeepsOnlyThePermanentOverridesAndShowsTheTemporaryOnesAgain) {
    const KxLTransform3f move = Translation(0, 0, -2);
    const KxLTransform3f temp = Translation(9, 0, 0);
    // Leaf 3's model position has a placement level of its own, which the reopened override keeps apart.
    KxOaCoreShape* levelled = static_cast<KxOaCoreShape*>(First(leaves[3]));
    const KxLTransform3f level = Product({ScaledMove(2, 0), Translation(1, 1, 0)});
    levelled->UpdateTransform(&level);
    // Committing makes the level part of the model position, so the move applied next is the only
    // override on leaf 3.
    levelled->CommitOverrides();
    Element::ApplyTransform(kernel.get(), leaves[3], move);
    Element::ApplyTransform(kernel.get(), leaves[4], move);
    Element::ApplyTempTransform(kernel.get(), leaves[4], temp);
    Element::ApplyTempTransform(kernel.get(), leaves[5], temp);
    // Read after the level is committed, so model3 includes it; the moves made since then lie
    // beyond stage 4 and do not enter.
    const KxLTransform3f model3 = Model(3);
    const KxLTransform3f model4 = Model(4);
    const KxLTransform3f model5 = Model(5);
    const KxLTransform3f permanent4 = Product({model4, move});
    const std::string saved = dir.File("saved.zor");
    ASSERT_TRUE(kernel->Save(Wide(saved).c_str(), nullptr));
    EXPECT_TRUE(Near(Shown(4), Product({permanent4, temp})));
    EXPECT_TRUE(Near(Shown(5), Product({model5, temp})));
    EXPECT_TRUE(Near(Temp(4), temp));
    // Saved again after reopening, the permanent moves still show once.
    for (int pass = 0; pass < 2; ++pass) {
        OpenDocument(saved);
        EXPECT_TRUE(Near(Shown(3), Product({model3, move}))) << pass;
        EXPECT_TRUE(Near(Shown(4), permanent4)) << pass;
        // The model position must come back without the move. If the move were stored in the shape
        // and also applied as an override, leaf 4 would show it twice.
        EXPECT_TRUE(Near(Model(4), model4)) << pass;
        EXPECT_TRUE(Overridden(3) && Overridden(4)) << pass;
        EXPECT_TRUE(Near(Shown(5), model5)) << pass;
        EXPECT_FALSE(Overridden(5)) << pass;
        EXPECT_EQ(Element::Of(kernel.get())->GetStore()->GetCount(), 0) << pass;
        // Saving over the same file lets the second pass open a document that was itself written
        // from reopened overrides.
        ASSERT_TRUE(kernel->Save(Wide(saved).c_str(), nullptr));
    }
    // The reset works on the leaves of the last reopening and shows that the moves were still
    // separate overrides, not part of the shapes.
    Element::ResetTransforms(kernel.get(), Links({3, 4}));
    EXPECT_TRUE(Near(Shown(3), model3));
    EXPECT_TRUE(Near(Shown(4), model4));
    EXPECT_FALSE(Overridden(3) || Overridden(4));
}

TEST_F(ShadowTransform, ADocumentWithoutTheOverridesChunkOpensWithTheMovesInItsShapes) {
    Element::ApplyTransform(kernel.get(), leaves[2], Translation(0, 3, 0));
    const KxLTransform3f shown = Shown(2);
    // Written as documents were before they carried the element's chunk.
    KxOpElementClass* record = Element::GetClass();
    const int32_t flags = record->flags;
    record->flags &= ~int32_t(KxOpElementClass::eSavedInDocuments);
    const std::string saved = dir.File("without.zor");
    const bool written = kernel->Save(Wide(saved).c_str(), nullptr);
    // The class record is shared by the whole process, so its flags go back before the assertion
    // on the save; a failed assertion would otherwise leave them changed for later tests.
    record->flags = flags;
    ASSERT_TRUE(written);
    OpenDocument(saved);
    EXPECT_TRUE(Near(Shown(2), shown));
    // Without the chunk the move is part of the model position. The leaf looks the same but has no
    // override, which is why the reset below changes nothing.
    EXPECT_FALSE(Overridden(2));
    Element::ResetTransforms(kernel.get(), Links({2}));
    EXPECT_TRUE(Near(Shown(2), shown));
}

// Writes the same captured overrides with 239 and with 240, then reads back the 239 form, which
// must set legacyFrame. Applying that copy has to give both leaves their former positions, the one
// with a placement level and the one without.
TEST_F(ShadowTransform, AnOldFileSetCopyKeepsTheDisplayedTransformOfAFragmentWithPlacementLevels) {
    KxOaCoreShape* shape = static_cast<KxOaCoreShape*>(First(leaves[3]));
    const KxLTransform3f level = Product({ScaledMove(2, 0), Translation(1, 1, 0)});
    shape->UpdateTransform(&level);
    shape->CommitOverrides();
    // Makes sure the committed level is really present on the shape; without it the leaf would not
    // test the case this test is about.
    ASSERT_NE(shape->shapeFlags & (KxOaCoreShape::kLevel1 | KxOaCoreShape::kLevel2), 0u);
    const KxLTransform3f move = Translation(0, 5, 0);
    Element::ApplyTransform(kernel.get(), leaves[3], move);
    Element::ApplyTransform(kernel.get(), leaves[1], move);
    const KxLTransform3f shown3 = Shown(3);
    const KxLTransform3f shown1 = Shown(1);

    KxOpShadFragTransformElementCopy copy(Element::GetClass());
    ASSERT_EQ(copy.Capture(kernel->GetCurrentSceneRoot()), 1);
    // Only the two leaves moved above are captured; the others have no override.
    ASSERT_EQ(copy.leaves.GetLength(), 2);
    int32_t error = -1;
    const std::vector<uint8_t> old = shadow_material_testing::WriteInArchive(
        kernel->GetScene(), 239, [&](KxOpElementWriteContext& c) { copy.Write(c); }, &error,
        KxOpElementRWContext::ePurposeFileSet);
    ASSERT_EQ(error, 0);
    const std::vector<uint8_t> plain = shadow_material_testing::WriteInArchive(
        kernel->GetScene(), 240, [&](KxOpElementWriteContext& c) { copy.Write(c); }, &error,
        KxOpElementRWContext::ePurposeFileSet);
    EXPECT_NE(old, plain);

    KxOpShadFragTransformElementCopy back(Element::GetClass());
    ASSERT_EQ(shadow_material_testing::ReadInArchive(
                  kernel->GetScene(), 239, old.data(), old.size(),
                  [&](KxOpElementReadContext& c) { back.Read(c); }, KxOpElementRWContext::ePurposeFileSet),
              0);
    EXPECT_TRUE(back.legacyFrame);
    KxOpResetTransform reset;
    // Takes the moves off everything under the root first, so the positions compared below can
    // only come from the copy.
    Element::RunOnLink(nullptr, false, Root(), reset);
    ASSERT_FALSE(Overridden(3));
    EXPECT_EQ(Element::Of(kernel.get())->ApplyCopy(back, kernel->GetCurrentSceneRoot(), 0), 1);
    EXPECT_TRUE(Near(Shown(3), shown3));
    EXPECT_TRUE(Near(Shown(1), shown1));
    // A leaf the copy does not name must stay without an override.
    EXPECT_FALSE(Overridden(0));
}

// Returns the bytes by value because the stream buffer lives only as long as this call.
std::vector<uint8_t> WriteFragmentRecord(KxOpShadFragTransformStore* store, KxOaFragment* fragment) {
    KxUStreamBuffer buffer;
    KxUWriteStream stream(&buffer);
    EXPECT_TRUE(stream.Begin(false, false));
    Element::WriteFragment(store, fragment, &stream);
    EXPECT_EQ(stream.error, 0);
    stream.End();
    return std::vector<uint8_t>(buffer.GetData(), buffer.GetData() + buffer.GetLength());
}

int32_t ReadFragmentRecord(KxOpShadFragTransformStore* store, KxOaFragment* fragment,
                           const std::vector<uint8_t>& bytes, uint32_t* word) {
    // Gives the stream memory aligned to 8 bytes. Rounding down and adding one leaves room for
    // every length: 20 bytes need 20 / 8 + 1 = 3 words, or 24 bytes, and an empty record still
    // gets one word.
    std::vector<uint64_t> aligned(bytes.size() / 8 + 1);
    std::memcpy(aligned.data(), bytes.data(), bytes.size());
    KxUStreamBuffer buffer;
    buffer.SetBuffer(aligned.data(), bytes.size(), 0);
    {
        // The flags word is read through a stream of its own; setting the buffer again afterwards
        // lets ReadFragment start at the first byte.
        KxUReadStream peek(&buffer);
        EXPECT_TRUE(peek.Begin(false, false));
        *word = peek.ReadKind12Word();
        peek.End(false);
    }
    buffer.SetBuffer(aligned.data(), bytes.size(), 0);
    KxUReadStream stream(&buffer);
    EXPECT_TRUE(stream.Begin(false, false));
    Element::ReadFragment(store, fragment, &stream);
    const int32_t error = stream.error;
    stream.End(false);
    return error;
}

TEST_F(ShadowTransform, TheFragmentRecordCarriesThePermanentTransformOnlyWhenThereIsOne) {
    KxOpShadFragTransformStore* store = Element::Of(kernel.get())->GetStore();
    // Taken from a leaf with no move, so it holds no transform; the test uses it both as the
    // shorter record and as the one that clears an override.
    const std::vector<uint8_t> plain = WriteFragmentRecord(store, First(leaves[0]));
    const KxLTransform3f move = Translation(3, 0, 0);
    const KxLTransform3f temp = Translation(0, 0, 4);
    Element::ApplyTransform(kernel.get(), leaves[1], move);
    Element::ApplyTempTransform(kernel.get(), leaves[1], temp);
    const std::vector<uint8_t> moved = WriteFragmentRecord(store, First(leaves[1]));
    EXPECT_GT(moved.size(), plain.size());

    uint32_t word = 0;
    EXPECT_EQ(ReadFragmentRecord(store, First(leaves[0]), plain, &word), 0);
    EXPECT_EQ(word & Element::eFragmentOverridden, 0u);
    EXPECT_FALSE(Overridden(0));
    // The temporary part stays out of the record: reading it back under another temporary move
    // shows the permanent part with the new temporary one.
    Element::ResetTransforms(kernel.get(), Links({1}));
    KxOpTempTransformBackup dropped;
    // Both parts are now off leaf 1, so the position checked below comes from the record read and
    // the new temporary move alone.
    Element::RemoveTempTransforms(kernel.get(), &dropped);
    const KxLTransform3f other = Translation(0, 1, 0);
    Element::ApplyTempTransform(kernel.get(), leaves[1], other);
    EXPECT_EQ(ReadFragmentRecord(store, First(leaves[1]), moved, &word), 0);
    EXPECT_EQ(word & Element::eFragmentOverridden, Element::eFragmentOverridden);
    // In numbers, the record gives 3 along x and the new temporary move 1 along y, so the leaf
    // stands at the model position plus (3, 1, 0). The 4 along z that showed when the record was
    // written must not come back.
    EXPECT_TRUE(Near(Shown(1), Product({Model(1), move, other})));
    // Without bit 2 the fragment returns to its model position.
    EXPECT_EQ(ReadFragmentRecord(nullptr, First(leaves[1]), plain, &word), 0);
    // No store was passed, so no temporary move is put back either and the fragment shows the bare
    // model position.
    EXPECT_TRUE(Near(Shown(1), Model(1)));
}

TEST_F(ShadowTransform, ACopyReadDropsWhatItCannotPlaceAndStopsAtACut) {
    Element::ApplyTransform(kernel.get(), leaves[0], Translation(1, 0, 0));
    Element::ApplyTransform(kernel.get(), leaves[5], Translation(0, 1, 0));
    KxOpShadFragTransformElementCopy copy(Element::GetClass());
    copy.Capture(kernel->GetCurrentSceneRoot());
    ASSERT_EQ(copy.leaves.GetLength(), 2);
    int32_t error = -1;
    std::vector<uint8_t> bytes = shadow_material_testing::WriteInArchive(
        kernel->GetScene(), 449, [&](KxOpElementWriteContext& c) { copy.Write(c); }, &error);
    ASSERT_EQ(error, 0);
    auto read = [&](const std::vector<uint8_t>& data, KxOpShadFragTransformElementCopy* out) {
        return shadow_material_testing::ReadInArchive(kernel->GetScene(), 449, data.data(), data.size(),
                                                      [&](KxOpElementReadContext& c) { out->Read(c); });
    };
    KxOpShadFragTransformElementCopy whole(Element::GetClass());
    EXPECT_EQ(read(bytes, &whole), 0);
    ASSERT_EQ(whole.leaves.GetLength(), 2);
    // The second entry must name the same link as before writing, which shows that links as well
    // as transforms survive the stream.
    EXPECT_EQ(whole.leaves[1], leaves[5]);

    // A group's link (the scene root) and an entry naming no link are dropped.
    KxOpShadFragTransformElementCopy groups(Element::GetClass());
    // Entries are pairs at equal positions in leaves and transforms, so each push to one list
    // needs a push to the other. The usable entry comes last to show that reading goes on past the
    // two that are dropped.
    groups.leaves.PushBack(Root());
    groups.transforms.push_back(Translation(1, 1, 1));
    groups.leaves.PushBack(nullptr);
    groups.transforms.push_back(Translation(3, 3, 3));
    groups.leaves.PushBack(leaves[2]);
    groups.transforms.push_back(Translation(2, 2, 2));
    std::vector<uint8_t> withGroup = shadow_material_testing::WriteInArchive(
        kernel->GetScene(), 449, [&](KxOpElementWriteContext& c) { groups.Write(c); }, &error);
    ASSERT_EQ(error, 0);
    KxOpShadFragTransformElementCopy kept(Element::GetClass());
    EXPECT_EQ(read(withGroup, &kept), 0);
    ASSERT_EQ(kept.leaves.GetLength(), 1);
    EXPECT_EQ(kept.leaves[0], leaves[2]);

    // Every cut keeps the entries read before it; some cut ends after the first entry.
    bool firstAlone = false;
    // Tries each length from one byte short of the whole down to a single byte.
    for (size_t size = bytes.size() - 1; size > 0; --size) {
        KxOpShadFragTransformElementCopy cut(Element::GetClass());
        const std::vector<uint8_t> shorter(bytes.begin(), bytes.begin() + std::ptrdiff_t(size));
        const int32_t cutError = read(shorter, &cut);
        ASSERT_LE(cut.leaves.GetLength(), 2);
        // A cut that still yields both entries proves nothing about partial reading, so it is
        // passed over whatever error it gave.
        if (cut.leaves.GetLength() == 2) continue;
        EXPECT_NE(cutError, 0) << size;
        if (cut.leaves.GetLength() == 1) {
            // With one entry left it must be the first, since entries are read in the order they
            // were written.
            EXPECT_EQ(cut.leaves[0], leaves[0]);
            firstAlone = true;
        }
    }
    EXPECT_TRUE(firstAlone);

    // A negative count is error 16 and reads nothing.
    KxOpShadFragTransformElementCopy negative(Element::GetClass());
    // The copy starts with an entry of its own, so the length of 0 checked below shows that the
    // read also empties what was there before.
    negative.leaves.PushBack(leaves[1]);
    negative.transforms.push_back(Translation(1, 0, 0));
    std::vector<uint8_t> bad = shadow_material_testing::WriteInArchive(
        kernel->GetScene(), 449, [&](KxOpElementWriteContext& c) { c.GetStream()->WriteInt32Value(-3); },
        &error);
    EXPECT_EQ(read(bad, &negative), 16);
    EXPECT_EQ(negative.leaves.GetLength(), 0);
}

// Rejects one occurrence.
class Rejecting : public KxOpModelAction {
public:
    explicit Rejecting(KxOaInstanceLink* rejected) : KxOpModelAction(eFilter), rejected(rejected) {}
    // Compares links, not nodes, so another occurrence of the same node would still be accepted.
    bool Accept(KxOaInstanceLink* link) override { return link != rejected; }
    KxOaInstanceLink* rejected;
};

// Filters the store's records first and then the entries of a captured copy; in both, the
// survivors must close up in their old order.
TEST_F(ShadowTransform, AModelActionDropsTheRecordsAndCopyEntriesOfRejectedOccurrences) {
    Element::ApplyTempTransform(kernel.get(), leaves[0], Translation(1, 0, 0));
    Element::ApplyTempTransform(kernel.get(), leaves[3], Translation(0, 1, 0));
    Element::ApplyTempTransform(kernel.get(), leaves[6], Translation(0, 0, 1));
    Rejecting action(leaves[3]);
    Element::Of(kernel.get())->ApplyModelAction(action);
    KxOpShadFragTransformStore* store = Element::Of(kernel.get())->GetStore();
    ASSERT_EQ(store->GetCount(), 2);
    EXPECT_EQ(store->GetLeaf(0), leaves[0]);
    EXPECT_EQ(store->GetLeaf(1), leaves[6]);
    KxLTransform3f out;
    EXPECT_EQ(Element::GetTempTransform(kernel.get(), leaves[3], &out), 0);
    // The record of leaf 6 has moved from position 2 to 1, so finding it with its own transform
    // shows that the index follows the move.
    EXPECT_TRUE(Near(Temp(6), Translation(0, 0, 1)));

    KxOpShadFragTransformElementCopy copy(Element::GetClass());
    copy.Capture(kernel->GetCurrentSceneRoot());
    // Leaf 3 is still captured although its record is gone: the action dropped the record but did
    // not take the move off the fragment.
    ASSERT_EQ(copy.leaves.GetLength(), 3);
    Rejecting first(leaves[0]);
    copy.ApplyModelAction(first);
    ASSERT_EQ(copy.leaves.GetLength(), 2);
    EXPECT_EQ(copy.leaves[0], leaves[3]);
    // Leaf 6 was the third entry and is now at position 1; its transform has to move along with
    // its link.
    EXPECT_TRUE(Near(copy.transforms[1], Translation(0, 0, 1)));
}

// Looks the classes up by name between Init and Term, then checks that the names are gone.
TEST(ShadowElementsRegistration, FiveClassesInOrderWithTheirRecordsGoneAfterTheLastTerm) {
    KxUResource::Init();
    KxOpKernelModule::RegisterDefaultTexts();
    KxOpKernel::Init();
    struct Expected {
        const char* name;
        int32_t flags;
        uint32_t bit;
        int32_t kind;
    };
    // The rows stand in the order in which the classes must be registered, so moving a row changes
    // what the test demands.
    const Expected expected[] = {
        {"KxOpShadNodeAttribsElement", 0xF013, 0, 3},
        {"KxOpShadOrientationElement", 0x7011, 0, 3},
        {"KxOpShadSceneLightsElement", 0x7013, 0x80000, 0},
        {"KxOpShadFragTransformElement2", 0x17313, 0x4000000, 0},
        {"KxOpShadFragMaterialElement", 0x17313, 0x1000000, 0},
    };
    int32_t previous = -1;
    for (const Expected& e : expected) {
        const int32_t index = KxOpElementClass::FindIndex(e.name);
        ASSERT_GE(index, 0) << e.name;
        // Indices need only rise, not follow one another, so other classes may lie between these.
        EXPECT_GT(index, previous) << e.name;
        previous = index;
        const KxOpElementClass* record = KxOpElementClass::Get(index);
        EXPECT_EQ(record->flags, e.flags) << e.name;
        EXPECT_EQ(record->notifyBit, e.bit) << e.name;
        EXPECT_EQ(record->notifyKind, e.kind) << e.name;
    }
    const KxOpElementClass* transform =
        KxOpElementClass::Get(KxOpElementClass::FindIndex("KxOpShadFragTransformElement2"));
    EXPECT_EQ(std::u16string(transform->userName), u"替代变换");
    KxOpKernel::Term();
    for (const Expected& e : expected) EXPECT_EQ(KxOpElementClass::FindIndex(e.name), -1) << e.name;
    KxUResource::Term();
}

}  // namespace
}  // namespace shadow_transform_element_test
