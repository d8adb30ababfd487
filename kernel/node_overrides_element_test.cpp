#include "kernel/node_overrides_element.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "formats/scenes/scene.h"
#include "kernel/auto_lock.h"
#include "kernel/element_context.h"
#include "kernel/kernel.h"
#include "kernel/model_action.h"
#include "kernel/node_overrides_testing.h"
#include "kernel/notify.h"
#include "scene/archive.h"
#include "scene/path_index_table.h"
#include "scene/stream_context.h"
#include "selection/selection.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"
#include "viewer/culling_hierarchy.h"

namespace node_overrides_element_test {

using node_overrides_testing::SharedTree;
using Element = KxOpNodeOverridesElement;

class CountingNotify : public KxOpNotify {
public:
    void Notify(uint32_t, int32_t) override { ++notices; }
    void NotifyElementClass(KxOpElementClass*, uint32_t, int32_t) override { ++notices; }
    void NotifyElement(KxOpElementClass*, KxOpDelta*, uint32_t, int32_t) override { ++notices; }
    bool CanBreak(KxOpStateRegistration*) override { return false; }
    void OnRegistrationLost(KxOpStateRegistration*) override {}
    int32_t notices = 0;
};

uint32_t Entry(uint32_t overridden, uint32_t values) {
    return values << 8 | overridden;
}

class NodeOverridesTest : public ::testing::Test {
protected:
    void TearDown() override {
        kernel.reset();
        tree.reset();
    }
    void Build(int32_t fanOut, int32_t levels) {
        tree = std::make_unique<SharedTree>(fanOut, levels, true);
        kernel = std::make_unique<KxOpKernel>(nullptr);
        kernel->SetCurrentPartition(tree->partition);
        kernel->SetCurrentSceneRoot(tree->partition);
    }
    Element* Find() { return Element::Find(kernel.get()); }
    std::vector<uint32_t> EffectiveOfAll(const Element* element) {
        std::vector<uint32_t> bits;
        for (KxOaInstanceLink* link = tree->Root(); link; link = SharedTree::NextPreOrder(link))
            bits.push_back(Element::EffectiveBits(element, link));
        return bits;
    }

    // The element written at the version for a document, read back into a fresh element and ended.
    std::unique_ptr<Element> RoundTrip(Element* element, int32_t version) {
        const int32_t purpose = KxOpElementRWContext::ePurposeDocument;
        int32_t error = -1;
        const std::vector<uint8_t> bytes = node_overrides_testing::WriteWithTable(
            tree->partition, version, purpose, [&](KxOpElementWriteContext& c) { element->Write(c, 0); },
            &error);
        EXPECT_EQ(error, 0);
        auto back = std::make_unique<Element>();
        EXPECT_EQ(node_overrides_testing::ReadWithTable(tree->partition, version, purpose, bytes.data(),
                                                        bytes.size(),
                                                        [&](KxOpElementReadContext& c) {
                                                            back->Read(c, 0);
                                                            EXPECT_TRUE(back->EndRead(c));
                                                        }),
                  0);
        return back;
    }

    // A copy written at writeVersion and read at readVersion.
    std::unique_ptr<KxOpNodeOverridesElementCopy> CopyThrough(KxOpNodeOverridesElementCopy& copy,
                                                              int32_t writeVersion, int32_t readVersion) {
        const int32_t purpose = KxOpElementRWContext::ePurposeDocument;
        int32_t error = -1;
        const std::vector<uint8_t> bytes = node_overrides_testing::WriteWithTable(
            tree->partition, writeVersion, purpose, [&](KxOpElementWriteContext& c) { copy.Write(c); },
            &error);
        EXPECT_EQ(error, 0);
        auto back = std::make_unique<KxOpNodeOverridesElementCopy>(Element::GetClass());
        EXPECT_EQ(node_overrides_testing::ReadWithTable(tree->partition, readVersion, purpose, bytes.data(),
                                                        bytes.size(),
                                                        [&](KxOpElementReadContext& c) { back->Read(c); }),
                  0);
        return back;
    }

    node_overrides_testing::Components components;
    std::unique_ptr<SharedTree> tree;
    std::unique_ptr<KxOpKernel> kernel;
};

TEST_F(NodeOverridesTest, TheClassIsRegisteredUnderItsStoredName) {
    KxOpElementClass* record = Element::GetClass();
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->name, "KxOpShadOverridesElement");
    EXPECT_EQ(record->flags, 0x1B313);
    EXPECT_EQ(record->notifyBit, 0u);
    EXPECT_EQ(record->notifyKind, 3);
}

TEST_F(NodeOverridesTest, OverrideUpdatesFollowTheWorkedExample) {
    Build(2, 2);
    Element element;
    KxOaInstanceLink* link = tree->leaves[2];
    element.SetOverride(link, 0x3, 0x3, 0x1);
    EXPECT_EQ(element.GetOverride(link), Entry(0x3, 0x1));
    element.SetOverride(link, 0x1, 0, 0);
    EXPECT_EQ(element.GetOverride(link), Entry(0x2, 0x0));
    element.SetOverride(link, 0x2, 0, 0);
    EXPECT_EQ(element.GetOverride(link), 0u);
    EXPECT_EQ(element.GetDict().GetLinkValues().Count(), 0u);
    EXPECT_EQ(Element::NextOverride(0, 0x8, 0x8, 0x8), 0u) << "no overridable bit in the mask";
}

TEST_F(NodeOverridesTest, HidingWhatIsHiddenByItsOwnFlagStoresNothing) {
    Build(2, 2);
    tree->leafNodes[1]->SetExtraBits(true, 0x1);
    KxOaInstanceLink* link = tree->leaves[1];
    ASSERT_EQ(link->node, tree->leafNodes[1]);
    Element element;
    element.SetFlag(link, 0x1, true);
    EXPECT_EQ(element.GetOverride(link), 0u);
    EXPECT_TRUE(element.IsHidden(link));
    element.SetFlag(link, 0x1, false);
    EXPECT_EQ(element.GetOverride(link), Entry(0x1, 0x0));
    EXPECT_FALSE(element.IsHidden(link));
    EXPECT_EQ(Element::EffectiveBits(&element, link), 0u);
    element.SetFlag(link, 0x1, true);
    EXPECT_EQ(element.GetOverride(link), 0u);
}

TEST_F(NodeOverridesTest, EffectiveBitsWalkUpAndOwnBitsKeepTheWholeByte) {
    Build(2, 2);
    Element element;
    KxOaInstanceLink* leaf = tree->leaves[0];
    KxOaInstanceLink* top = leaf->parent->parent;
    top->node->SetExtraBits(true, 0x2);
    element.SetOverride(leaf->parent, 0x4, 0x4, 0x4);
    leaf->node->SetExtraBits(true, 0x8);
    EXPECT_EQ(Element::EffectiveBits(&element, leaf), 0x6u);
    EXPECT_EQ(Element::OwnEffectiveBits(&element, leaf), 0x8u) << "bits outside 0x17 stay in the own byte";
    EXPECT_EQ(Element::EffectiveBits(nullptr, leaf), 0x2u);
    EXPECT_TRUE(Element::HasFlags(kernel.get(), leaf, 0x8));
    EXPECT_FALSE(Element::HasFlags(kernel.get(), leaf, 0));
}

TEST_F(NodeOverridesTest, EndReadDropsOverridesEqualToTheOwnBits) {
    Build(2, 2);
    tree->leafNodes[0]->SetExtraBits(true, 0x1);
    Element element;
    KxOaInstanceLink* same = tree->leaves[0];
    KxOaInstanceLink* mixed = tree->leaves[2];
    ASSERT_EQ(mixed->node, tree->leafNodes[0]);
    element.GetDict().Set(same, reinterpret_cast<void*>(uintptr_t(Entry(0x1, 0x1))));
    element.GetDict().Set(mixed, reinterpret_cast<void*>(uintptr_t(Entry(0x3, 0x3))));
    KxOaInstanceLink* foreign = tree->leaves[1];
    element.GetDict().Set(foreign, reinterpret_cast<void*>(uintptr_t(Entry(0x28, 0x28))));
    KxOpElementReadContext context(nullptr, KxOpElementRWContext::ePurposeDocument, nullptr, nullptr,
                                   nullptr);
    EXPECT_TRUE(element.EndRead(context));
    EXPECT_EQ(element.GetOverride(same), 0u);
    EXPECT_EQ(element.GetOverride(foreign), 0u) << "bits that are not overridable override nothing";
    EXPECT_EQ(element.GetOverride(mixed), Entry(0x2, 0x2)) << "0x1 on as its node: dropped";
    EXPECT_EQ(element.GetDict().GetLinkValues().Count(), 1u);
}

TEST_F(NodeOverridesTest, ClearFlagsKeepsOtherOverridesAndTurnsOwnBitsOff) {
    Build(2, 2);
    tree->leafNodes[0]->SetExtraBits(true, 0x1);
    KxOaInstanceLink* both = tree->leaves[0];
    KxOaInstanceLink* plain = tree->leaves[4];
    ASSERT_EQ(plain->node, tree->leafNodes[0]);
    KxOaInstanceLink* shown = tree->leaves[1];
    {
        KxOpAutoLock lock = KxOpAutoLock::LockElementClass(Element::GetClass(), kernel.get(), 0, nullptr);
        auto* element = dynamic_cast<Element*>(
            kernel->GetElementForEdit(Element::GetClass()->index, lock.GetRegistration()));
        ASSERT_NE(element, nullptr);
        element->SetOverride(both, 0x3, 0x3, 0x3);
        element->SetOverride(shown, 0x1, 0x1, 0x1);
    }
    ASSERT_TRUE(Element::ClearFlags(kernel.get(), 0x1));
    Element* element = Find();
    EXPECT_EQ(element->GetOverride(both), Entry(0x3, 0x2)) << "0x2 kept, 0x1 overridden off";
    EXPECT_EQ(element->GetOverride(plain), Entry(0x1, 0x0));
    EXPECT_EQ(element->GetOverride(shown), 0u);
    for (KxOaInstanceLink* link = tree->Root(); link; link = SharedTree::NextPreOrder(link))
        EXPECT_FALSE(element->IsHidden(link));
}

TEST_F(NodeOverridesTest, CopyAndDeltaFormsReadBackToTheSameEffectiveBits) {
    Build(2, 3);
    tree->leafNodes[1]->SetExtraBits(true, 0x1);
    tree->topNodes[0]->SetExtraBits(true, 0x4);
    Element element;
    element.SetFlag(tree->leaves[0], 0x1, true);
    element.SetFlag(tree->leaves[3], 0x1, false);
    element.SetFlag(tree->leaves[9], 0x2, true);
    element.SetFlag(tree->Root()->firstChild, 0x4, false);
    element.SetFlag(tree->leaves[12]->parent, 0x1, true);
    const std::vector<uint32_t> expected = EffectiveOfAll(&element);
    for (int32_t version : {436, 437, 449}) {
        SCOPED_TRACE(version);
        std::unique_ptr<Element> back = RoundTrip(&element, version);
        EXPECT_EQ(EffectiveOfAll(back.get()), expected);
    }
}

TEST_F(NodeOverridesTest, CopiesDropBit10AlwaysAndBit4BeforeVersion78) {
    Build(2, 2);
    KxOpNodeOverridesElementCopy copy(Element::GetClass());
    copy.Add(tree->leaves[0], 0x11);
    copy.Add(tree->leaves[1], 0x10);
    copy.Add(tree->leaves[2], 0x05);
    std::unique_ptr<KxOpNodeOverridesElementCopy> current = CopyThrough(copy, 449, 449);
    ASSERT_EQ(current->GetCount(), 2) << "an entry of bit 0x10 alone is not written";
    EXPECT_EQ(current->bits[0], 0x1);
    EXPECT_EQ(current->links[1], tree->leaves[2]);
    EXPECT_EQ(current->bits[1], 0x5);

    std::unique_ptr<KxOpNodeOverridesElementCopy> oldRead = CopyThrough(copy, 449, 77);
    ASSERT_EQ(oldRead->GetCount(), 2);
    EXPECT_EQ(oldRead->bits[1], 0x1) << "bit 0x4 is dropped reading below 78";
    std::unique_ptr<KxOpNodeOverridesElementCopy> oldWrite = CopyThrough(copy, 77, 449);
    ASSERT_EQ(oldWrite->GetCount(), 2);
    EXPECT_EQ(oldWrite->bits[1], 0x1) << "and not written below 78";
    std::unique_ptr<KxOpNodeOverridesElementCopy> indexed = CopyThrough(copy, 33, 33);
    ASSERT_EQ(indexed->GetCount(), 2) << "the path dictionary form before 34";
    EXPECT_EQ(indexed->links[0], tree->leaves[0]);
    EXPECT_EQ(indexed->links[1], tree->leaves[2]);
}

TEST_F(NodeOverridesTest, ACopyStreamWithoutItsEndKeepsWhatWasRead) {
    Build(2, 2);
    const int32_t purpose = KxOpElementRWContext::ePurposeDocument;
    int32_t error = -1;
    const std::vector<uint8_t> bytes = node_overrides_testing::WriteWithTable(
        tree->partition, 449, purpose,
        [&](KxOpElementWriteContext& c) {
            c.GetStream()->WriteKind12Word(0x1);
            c.WriteNodeRef(tree->leaves[3]);
            c.GetStream()->WriteKind12Word(0x2);
            c.WriteNodeRef(tree->leaves[5]);
        },
        &error);
    ASSERT_EQ(error, 0);
    KxOpNodeOverridesElementCopy copy(Element::GetClass());
    EXPECT_NE(node_overrides_testing::ReadWithTable(tree->partition, 449, purpose, bytes.data(), bytes.size(),
                                                    [&](KxOpElementReadContext& c) { copy.Read(c); }),
              0);
    ASSERT_EQ(copy.GetCount(), 2);
    EXPECT_EQ(copy.links[0], tree->leaves[3]);
    EXPECT_EQ(copy.links[1], tree->leaves[5]);
}

TEST_F(NodeOverridesTest, SaveToCopyThenApplyCopyRestoresTheRecordedState) {
    Build(2, 2);
    tree->leafNodes[0]->SetExtraBits(true, 0x1);
    Element element;
    element.SetFlag(tree->leaves[1], 0x2, true);
    element.SetFlag(tree->leaves[0], 0x1, false);
    const std::vector<uint32_t> recorded = EffectiveOfAll(&element);
    KxOpNodeOverridesElementCopy copy(Element::GetClass());
    ASSERT_EQ(element.SaveToCopy(copy, tree->partition), 1);

    // The nodes' own flags change; the copy still gives the recorded state.
    tree->leafNodes[0]->SetExtraBits(false, 0x1);
    tree->leafNodes[1]->SetExtraBits(true, 0x1 | 0x4);
    tree->topNodes[1]->SetExtraBits(true, 0x2);
    Element restored;
    ASSERT_EQ(restored.ApplyCopy(copy, tree->partition, 0), 1);
    EXPECT_EQ(EffectiveOfAll(&restored), recorded);

    KxOpSelection hidden;
    KxOpNodeOverridesElementCopy other(nullptr);
    EXPECT_EQ(restored.ApplyCopy(other, tree->partition, 0), 0) << "a copy of another class";
    EXPECT_FALSE(other.SelectHidden(&hidden));
}

TEST_F(NodeOverridesTest, SelectHiddenTakesTheTopMostHiddenOccurrences) {
    Build(2, 2);
    Element element;
    KxOaInstanceLink* group = tree->Root()->firstChild;
    element.SetFlag(group, 0x1, true);
    element.SetFlag(group->firstChild->firstChild, 0x1, true);
    KxOaInstanceLink* other = tree->leaves[7];
    element.SetFlag(other, 0x1, true);
    KxOpSelection selection;
    selection.AddPath(tree->leaves[5]);
    Element::SelectHidden(&element, tree->partition, &selection);
    ASSERT_EQ(selection.GetCount(), 2);
    EXPECT_EQ(selection.GetPath(0), group);
    EXPECT_EQ(selection.GetPath(1), other);

    KxOpNodeOverridesElementCopy copy(Element::GetClass());
    element.SaveToCopy(copy, tree->partition);
    ASSERT_TRUE(copy.SelectHidden(&selection));
    EXPECT_EQ(selection.GetCount(), 3) << "a copy lists every hidden entry";
}

TEST_F(NodeOverridesTest, OneHelperHidesAThousandWithOneChangeAndUndoShowsThemAgain) {
    Build(4, 4);
    ASSERT_EQ(tree->leaves.size(), 1024u);
    KxOpNodeOverridesElementStateWatcher watcher(kernel.get());
    CountingNotify counter;
    KxOpStateRegistration* watch = kernel->WatchElementClass(Element::GetClass(), 0, &counter, 0);
    ASSERT_NE(watch, nullptr);
    // The element exists before the step, so that undo and redo carry its whole state.
    kernel->SetNoUndo(true);
    {
        KxOpAutoLock lock = KxOpAutoLock::LockElementClass(Element::GetClass(), kernel.get(), 0, nullptr);
        kernel->GetElementForEdit(Element::GetClass()->index, lock.GetRegistration());
    }
    kernel->SetNoUndo(false);
    counter.notices = 0;
    for (KxOaCoreShape* shape : tree->shapes) shape->flags &= ~KxOcBaseTraversable::eDirtyMask;
    kernel->BeginEdit(u"Hide");
    {
        KxOpNodeOverridesHelper helper(kernel.get());
        for (int32_t i = 0; i < 1000; ++i) ASSERT_TRUE(helper.SetHidden(tree->leaves[size_t(i)], true));
        EXPECT_EQ(counter.notices, 0);
    }
    kernel->EndEdit();
    EXPECT_EQ(counter.notices, 1);
    for (size_t i = 0; i < tree->shapes.size(); ++i) {
        const uint32_t flags = tree->shapes[i]->flags;
        SCOPED_TRACE(i);
        EXPECT_EQ((flags & KxOcBaseTraversable::eHidden) != 0, i < 1000);
        EXPECT_EQ(flags & KxOcBaseTraversable::eDirtyMask, i < 1000 ? 8u : 0u);
        ASSERT_FALSE(HasFailure());
    }

    ASSERT_TRUE(kernel->Undo());
    EXPECT_EQ(Find()->GetDict().GetLinkValues().Count(), 0u);
    for (KxOaCoreShape* shape : tree->shapes) ASSERT_EQ(shape->flags & KxOcBaseTraversable::eHidden, 0u);
    ASSERT_TRUE(kernel->Redo());
    EXPECT_EQ(Find()->GetDict().GetLinkValues().Count(), 1000u);
    EXPECT_NE(tree->shapes[999]->flags & KxOcBaseTraversable::eHidden, 0u);
    EXPECT_EQ(tree->shapes[1000]->flags & KxOcBaseTraversable::eHidden, 0u);
    kernel->Release(watch);
}

TEST_F(NodeOverridesTest, UndoableFlagsRefreshTheOccurrencesSubTree) {
    Build(2, 2);
    KxOpNodeOverridesElementStateWatcher watcher(kernel.get());
    KxOaInstanceLink* group = tree->Root()->firstChild->firstChild;
    // The element first, so that the changes travel as deltas.
    Element::SetFlagUndoable(kernel.get(), tree->leaves[7], 0x10, true);
    ASSERT_NE(Find(), nullptr);
    Element::SetFlagUndoable(kernel.get(), group, 0x1, true);
    Element::SetFlagUndoable(kernel.get(), tree->leaves[0], 0x2, true);
    for (size_t i = 0; i < tree->leaves.size(); ++i) {
        const bool below = KxOaLinkIsAncestorOrSelf(group, tree->leaves[i]);
        EXPECT_EQ((tree->shapes[i]->flags & KxOcBaseTraversable::eHidden) != 0, below);
    }
    EXPECT_NE(tree->shapes[0]->flags & KxOcBaseTraversable::eDrawFirst, 0u);
    EXPECT_NE(tree->shapes[7]->flags & KxOcBaseTraversable::eUnpickable, 0u);
    ASSERT_TRUE(kernel->Undo());
    EXPECT_EQ(tree->shapes[0]->flags & KxOcBaseTraversable::eDrawFirst, 0u);
    EXPECT_NE(tree->shapes[0]->flags & KxOcBaseTraversable::eHidden, 0u);
    ASSERT_TRUE(kernel->Undo());
    for (KxOaCoreShape* shape : tree->shapes) EXPECT_EQ(shape->flags & KxOcBaseTraversable::eHidden, 0u);
    ASSERT_TRUE(kernel->Redo());
    EXPECT_NE(tree->shapes[0]->flags & KxOcBaseTraversable::eHidden, 0u);
    Element::SetFlagUndoable(kernel.get(), group, 0x1, false);
    EXPECT_EQ(Find()->GetOverride(group), 0u) << "showing again removes the override";
    EXPECT_EQ(tree->shapes[0]->flags & KxOcBaseTraversable::eHidden, 0u);
}

TEST_F(NodeOverridesTest, ModelOverridesAreTakenOverOnTheModelsOccurrences) {
    Build(2, 2);
    auto* model = new KxOpModel;
    model->SetPartition(tree->partition);
    auto* scene = new KxOpScene("KxTestScene");
    scene->SetPartition(tree->partition);
    model->SetScene(scene);
    kernel->GetSceneSet()->models.PushBack(model);
    auto* own = static_cast<Element*>(
        KxOpElementTable::GetOrCreate(scene->GetElements(), Element::GetClass()->index));
    own->SetFlag(tree->leaves[2], 0x1, true);
    own->SetFlag(tree->leaves[5], 0x2, true);

    KxOpElementVector collected;
    Element::CollectModelNodeOverrides(kernel.get(), &collected);
    auto* combined = dynamic_cast<Element*>(KxOpElementTable::Get(&collected, Element::GetClass()->index));
    ASSERT_NE(combined, nullptr);
    EXPECT_EQ(combined->GetOverride(tree->leaves[2]), Entry(0x1, 0x1));
    EXPECT_EQ(combined->GetOverride(tree->leaves[5]), Entry(0x2, 0x2));
    KxOpElementTable::Free(&collected);

    ASSERT_TRUE(Element::MergeModelNodeOverrides(kernel.get()));
    ASSERT_NE(Find(), nullptr);
    EXPECT_TRUE(Find()->IsHidden(tree->leaves[2]));
    EXPECT_EQ(Find()->GetDict().GetLinkValues().Count(), 2u);
}

}  // namespace node_overrides_element_test
