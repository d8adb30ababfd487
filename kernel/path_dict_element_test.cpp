/*
 * Runs the path dictionary element on a small scene with values that count how often they are made
 * and released. The fixture registers a test class and builds a tree and a kernel for each test,
 * and its teardown compares the two counts, so every test also checks who owns the values. Undo
 * tests go through Step, which wraps one change in one edit; the stream tests write and read
 * single elements or deltas through helpers that report the stream's error. SetUp must run before
 * an element is made through the kernel, as it fills g_class.
 */
#include "kernel/path_dict_element.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "kernel/auto_lock.h"
#include "kernel/element_context.h"
#include "kernel/kernel.h"
#include "kernel/model_action.h"
#include "kernel/node_overrides_testing.h"
#include "kernel/state_watcher.h"
#include "scene/archive.h"
#include "scene/path_index_table.h"
#include "scene/stream_context.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"

namespace path_dict_element_test {

using node_overrides_testing::SharedTree;

// Values are heap integers; every value made and released is counted.
class CountingProtocol : public KxOaPathVoidPtrDictOwner {
public:
    // A release of null counts too, although delete ignores it, so a stray one shows up as an
    // imbalance in Live.
    void Release(void* value) override {
        ++released;
        delete static_cast<int32_t*>(value);
    }
    void WriteValue(KxUWriteStream* stream, void* value) override {
        stream->WriteInt32Value(*static_cast<int32_t*>(value));
    }
    // Makes a value even when the stream has just failed, so reads of cut data go through the code
    // that must release a value it cannot keep.
    void* ReadValue(KxUReadStream* stream) override { return Make(stream->ReadInt32()); }
    bool IsFiltering(void*, void*, void*) override { return false; }
    bool Accept(void*, void*) override { return true; }
    // Each clone is an integer of its own, so a copy can be told from a shared pointer by its
    // address.
    void* Clone(void* value) override { return Make(*static_cast<int32_t*>(value)); }

    void* Make(int32_t number) {
        ++made;
        return new int32_t(number);
    }
    // Values made and not yet released; below zero would mean more releases than values.
    int32_t Live() const { return made - released; }

    int32_t made = 0;
    int32_t released = 0;
};

// Global because CreateNumberElement takes no arguments and every NumberElement needs an owner
// that outlives it.
CountingProtocol g_protocol;
KxOpElementClass* g_class;

class NumberElement : public KxOpPathDictElement {
public:
    NumberElement() : KxOpPathDictElement(&g_protocol) {}
    KxOpElementClass* GetElementClass() override { return g_class; }
    KxOpElement* CreateNew() override { return new NumberElement; }
    // Overrides the base version, so a test of the base has to call it by its qualified name.
    void CopyFrom(const KxOpElement& other) override {
        m_dict.Assign(static_cast<const NumberElement&>(other).GetDict());
    }
    // The number stored for the link, -1 for none.
    int32_t At(const KxOaInstanceLink* link) const {
        const void* value = m_dict.FindLink(link);
        // As -1 stands for no entry, the tests store only numbers from 0 up.
        return value ? *static_cast<const int32_t*>(value) : -1;
    }
};

KxOpElement* CreateNumberElement() {
    return new NumberElement;
}

class PathDictElementTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Registered before the kernel is made and taken back after it is gone, as the elements in
        // the kernel answer with g_class.
        g_class =
            KxOpElementClass::Register("KxTestPathNumbers", u"Numbers", 0x9111, CreateNumberElement, 0, 3);
        tree = std::make_unique<SharedTree>(2, 2, false);
        kernel = std::make_unique<KxOpKernel>(nullptr);
        kernel->SetCurrentPartition(tree->partition);
        // ReadRootOf prefers the document's current scene root, so a replay in this kernel finds
        // its keys from the same partition the tests use.
        kernel->SetCurrentSceneRoot(tree->partition);
        // The protocol is shared by all tests, so its counts start again from 0 here.
        g_protocol.made = g_protocol.released = 0;
    }
    void TearDown() override {
        // The kernel goes before the tree, because its elements hold pointers to the tree's links,
        // and before the count, because values it still holds are released with it.
        kernel.reset();
        tree.reset();
        EXPECT_EQ(g_protocol.Live(), 0) << "every value made was released";
        KxOpElementClass::Unregister(g_class);
    }

    // Looked up anew on each call and null when the kernel has no such element; the tests ask
    // again after an undo instead of trusting an old pointer.
    NumberElement* Element() { return dynamic_cast<NumberElement*>(kernel->GetElement(g_class->index)); }
    NumberElement* MakeElement() {
        // The element is made with undo switched off, so the first Undo of a test takes back its
        // own last Step and not the creation.
        kernel->SetNoUndo(true);
        {
            // The inner block ends the lock before undo is switched on again.
            KxOpAutoLock lock = KxOpAutoLock::LockElementClass(g_class, kernel.get(), 0, nullptr);
            kernel->GetElementForEdit(g_class->index, lock.GetRegistration());
        }
        kernel->SetNoUndo(false);
        return Element();
    }
    // One call is one edit, which one Undo takes back. A negative number removes the link's value,
    // any other is stored as a new value.
    void Step(const char16_t* name, KxOaInstanceLink* link, int32_t number) {
        kernel->BeginEdit(name);
        if (number < 0) {
            KxOpPathDictElement::RemoveValue(kernel.get(), g_class->index, link);
        } else {
            EXPECT_EQ(
                KxOpPathDictElement::SetValue(kernel.get(), g_class->index, link, g_protocol.Make(number)),
                1);
        }
        kernel->EndEdit();
    }

    // Gives back the bytes written and puts the stream's error into error; ReadState returns the
    // error of its read instead.
    std::vector<uint8_t> WriteState(NumberElement* element, int32_t purpose, int32_t version,
                                    int32_t* error) {
        return node_overrides_testing::WriteWithTable(
            tree->partition, version, purpose, [&](KxOpElementWriteContext& c) { element->WriteState(c, 0); },
            error);
    }
    int32_t ReadState(NumberElement* element, int32_t purpose, int32_t version,
                      const std::vector<uint8_t>& bytes) {
        return node_overrides_testing::ReadWithTable(
            tree->partition, version, purpose, bytes.data(), bytes.size(),
            [&](KxOpElementReadContext& c) { element->ReadState(c, 0); });
    }

    // Declared first, so the components are started before the tree and the kernel are made and
    // outlast both.
    node_overrides_testing::Components components;
    std::unique_ptr<SharedTree> tree;
    std::unique_ptr<KxOpKernel> kernel;
};

TEST_F(PathDictElementTest, TwoValuesOnOneOccurrenceUndoAndRedoInSteps) {
    NumberElement* element = MakeElement();
    KxOaInstanceLink* leaf = tree->leaves[3];
    // The leaf has no value yet, so this records an add; the next step finds 10 and records a
    // replacement.
    Step(u"First", leaf, 10);
    Step(u"Second", leaf, 20);
    ASSERT_EQ(element->At(leaf), 20);

    // The delta swaps: 10 goes back into the dictionary, and 20 waits in the delta for the redo.
    ASSERT_TRUE(kernel->Undo());
    EXPECT_EQ(Element()->At(leaf), 10) << "the replaced value comes back";
    ASSERT_TRUE(kernel->Undo());
    EXPECT_EQ(Element()->At(leaf), -1);
    // The entry itself must be gone; At alone could not tell a missing entry from one holding
    // null.
    EXPECT_EQ(Element()->GetDict().GetLinkValues().Count(), 0u);
    ASSERT_TRUE(kernel->Redo());
    EXPECT_EQ(Element()->At(leaf), 10);
    ASSERT_TRUE(kernel->Redo());
    EXPECT_EQ(Element()->At(leaf), 20);
    // Two steps were recorded and both are redone, so nothing is left.
    EXPECT_FALSE(kernel->Redo());
}

TEST_F(PathDictElementTest, RemovingAnAbsentValueUndoesToNothing) {
    NumberElement* element = MakeElement();
    Step(u"Set", tree->leaves[0], 5);
    // The removal finds nothing to take, so its delta turns into an add without a value.
    Step(u"Remove nothing", tree->leaves[1], -1);
    EXPECT_EQ(element->GetDict().GetLinkValues().Count(), 1u);
    // Undo applies that empty add. Storing its null would raise the count to 2.
    ASSERT_TRUE(kernel->Undo());
    EXPECT_EQ(Element()->GetDict().GetLinkValues().Count(), 1u) << "no entry appears for the other link";
    EXPECT_EQ(Element()->At(tree->leaves[1]), -1);
    EXPECT_EQ(Element()->At(tree->leaves[0]), 5);
}

TEST_F(PathDictElementTest, SetValueWithoutAnElementMakesItAndUndoRemovesIt) {
    // MakeElement is left out on purpose: SetValue must find no element and take the way that
    // locks the class and makes one.
    ASSERT_EQ(Element(), nullptr);
    Step(u"Make", tree->leaves[2], 7);
    ASSERT_NE(Element(), nullptr);
    EXPECT_EQ(Element()->At(tree->leaves[2]), 7);
    ASSERT_TRUE(kernel->Undo());
    // The creation is what was recorded, so undo takes away the element as a whole, and teardown
    // checks that the 7 went with it.
    EXPECT_EQ(Element(), nullptr);
}

TEST_F(PathDictElementTest, ANullValueMakesTheElementButStoresNoEntry) {
    kernel->BeginEdit(u"Nothing");
    // The answer is 1 because the element was made, although there was no value to store.
    EXPECT_EQ(KxOpPathDictElement::SetValue(kernel.get(), g_class->index, tree->leaves[2], nullptr), 1);
    kernel->EndEdit();
    ASSERT_NE(Element(), nullptr);
    // WriteValue reads through the pointer, so an entry holding null could not be written.
    EXPECT_EQ(Element()->GetDict().GetLinkValues().Count(), 0u) << "no entry that a write could not store";
}

TEST_F(PathDictElementTest, ACopyClonesEveryValueAndReleasesWhatItHeld) {
    NumberElement source;
    source.GetDict().Set(tree->leaves[0], g_protocol.Make(1));
    source.GetDict().SetNode(tree->leafNodes[1], g_protocol.Make(2));
    NumberElement target;
    target.GetDict().Set(tree->leaves[3], g_protocol.Make(9));
    // Taken after the setup, so the difference counts only what the copy releases, which is the 9.
    const int32_t releasedBefore = g_protocol.released;
    // Calls the base version, which the override in NumberElement would otherwise hide.
    target.KxOpPathDictElement::CopyFrom(source);
    EXPECT_EQ(g_protocol.released - releasedBefore, 1);
    EXPECT_EQ(target.At(tree->leaves[0]), 1);
    EXPECT_EQ(target.At(tree->leaves[3]), -1);
    EXPECT_NE(target.GetDict().FindNode(tree->leafNodes[1]), source.GetDict().FindNode(tree->leafNodes[1]));
    // Five values were made, 1, 2, 9 and two clones, and one was released, which leaves two in
    // each element.
    EXPECT_EQ(g_protocol.Live(), 4);
}

TEST_F(PathDictElementTest, FinishMergeKeepsTheSourceValueAndReleasesTheTargetsOnce) {
    NumberElement target;
    NumberElement source;
    target.GetDict().Set(tree->leaves[0], g_protocol.Make(1));
    target.GetDict().Set(tree->leaves[1], g_protocol.Make(2));
    source.GetDict().Set(tree->leaves[0], g_protocol.Make(3));
    source.GetDict().SetNode(tree->leafNodes[0], g_protocol.Make(4));
    // Taken just before the merge, so the difference of 1 below is the target's own value 1,
    // pushed out by the source's 3 under the same leaf.
    const int32_t releasedBefore = g_protocol.released;
    target.FinishMerge(&source, nullptr, 1);
    EXPECT_EQ(g_protocol.released - releasedBefore, 1);
    EXPECT_EQ(target.At(tree->leaves[0]), 3);
    EXPECT_EQ(target.At(tree->leaves[1]), 2);
    EXPECT_NE(target.GetDict().FindNode(tree->leafNodes[0]), nullptr);
    // The moved values must not stay in the source, or both destructors would release them.
    EXPECT_EQ(source.GetDict().GetLinkValues().Count() + source.GetDict().GetNodeValues().Count(), 0u);
    // Two links and one node make three entries at 32 bytes each.
    EXPECT_EQ(target.GetMemoryUsage(), 3u * 32u);
}

TEST_F(PathDictElementTest, StateFormsRoundTripByPurposeAndVersion) {
    // Versions 34 and 33 lie on either side of eTableFormVersion. The undo case has a late version
    // and still takes the numbered form, since the purpose is asked first.
    struct Case {
        const char* name;
        int32_t purpose;
        int32_t version;
    };
    // The node key's group lies above no link key: a path dictionary numbers leaf entries only.
    const Case cases[] = {
        {"document, table form", KxOpElementRWContext::ePurposeDocument, 449},
        {"duplicate, table form", KxOpElementRWContext::ePurposeDuplicate, 34},
        {"document before 34, indexed", KxOpElementRWContext::ePurposeDocument, 33},
        {"file set before 34, indexed", KxOpElementRWContext::ePurposeFileSet, 33},
        {"undo record, own path dictionary", KxOpElementRWContext::ePurposeUndo, 449},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NumberElement element;
        element.GetDict().Set(tree->leaves[1], g_protocol.Make(11));
        element.GetDict().Set(tree->leaves[2], g_protocol.Make(66));
        element.GetDict().SetNode(tree->topNodes[1], g_protocol.Make(9));
        // Starts at -1, so the check for 0 also proves that the helper filled it in.
        int32_t error = -1;
        const std::vector<uint8_t> bytes = WriteState(&element, c.purpose, c.version, &error);
        ASSERT_EQ(error, 0);
        NumberElement back;
        EXPECT_EQ(ReadState(&back, c.purpose, c.version, bytes), 0);
        EXPECT_EQ(back.At(tree->leaves[1]), 11);
        EXPECT_EQ(back.At(tree->leaves[2]), 66);
        // Shows that the node's value did not land among the link entries.
        EXPECT_EQ(back.GetDict().GetLinkValues().Count(), 2u);
        const void* node = back.GetDict().FindNode(tree->topNodes[1]);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(*static_cast<const int32_t*>(node), 9);
    }
}

TEST_F(PathDictElementTest, OldStreamsRefuseOtherPurposes) {
    NumberElement element;
    element.GetDict().Set(tree->leaves[0], g_protocol.Make(1));
    int32_t error = 0;
    // At version 33 a duplicate is neither an undo record nor a document nor a file set, so
    // WriteState has no form left for it.
    WriteState(&element, KxOpElementRWContext::ePurposeDuplicate, 33, &error);
    EXPECT_EQ(error, 16);
}

TEST_F(PathDictElementTest, DamagedStatesEndInError16WithoutKeepingOrLeaking) {
    NumberElement element;
    element.GetDict().Set(tree->leaves[0], g_protocol.Make(1));
    element.GetDict().Set(tree->leaves[2], g_protocol.Make(2));
    int32_t error = -1;
    const std::vector<uint8_t> good =
        WriteState(&element, KxOpElementRWContext::ePurposeDocument, 449, &error);
    ASSERT_EQ(error, 0);
    auto withCount = [&](int32_t count) {
        std::vector<uint8_t> bytes = good;
        // Overwrites the first four bytes, where the state starts with its count, and leaves the
        // rest as written.
        std::memcpy(bytes.data(), &count, 4);
        return bytes;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        // With 0 here the test asks only that the read fails, not with which error.
        int32_t error;  // 16 for a count the stream refuses; else the read's own error
    };
    const Case cases[] = {
        {"negative count", withCount(-5), 16},
        {"count past the bytes", withCount(0x7FFFFFFF), 0},
        {"cut in the second value", std::vector<uint8_t>(good.begin(), good.begin() + 14), 0},
        {"empty", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NumberElement back;
        const int32_t read = ReadState(&back, KxOpElementRWContext::ePurposeDocument, 449, c.bytes);
        EXPECT_NE(read, 0);
        if (c.error) {
            EXPECT_EQ(read, c.error);
        }
        // The good bytes hold two entries, so a damaged copy can never yield more. Values made
        // during the failed read are covered by the count in teardown.
        EXPECT_LE(back.GetDict().GetLinkValues().Count(), 2u) << "only entries that were read";
    }
}

TEST_F(PathDictElementTest, UndoRecordsRefuseNumbersOutOfOrderAndDropNumbersPastTheTree) {
    const int32_t purpose = KxOpElementRWContext::ePurposeUndoReplay;
    // Each word takes four bytes: the link count, number and value for each link, then the node
    // count.
    auto numbered = [](std::vector<int32_t> words) {
        std::vector<uint8_t> bytes(words.size() * 4);
        std::memcpy(bytes.data(), words.data(), bytes.size());
        return bytes;
    };
    NumberElement back;
    // Two links, 5 with value 50 and then 3 with value 30. As 3 does not rise above 5, the read
    // sets error 16 and releases the 30.
    EXPECT_EQ(ReadState(&back, purpose, 449, numbered({2, 5, 50, 3, 30, 0})), 16);
    // Entry 5 was accepted before the error and may still be stored, hence at most one.
    EXPECT_LE(back.GetDict().GetLinkValues().Count(), 1u);
    NumberElement past;
    // Number 1 gets 10. The walk ends long before 100000, so 20 is released, and that is no stream
    // error.
    EXPECT_EQ(ReadState(&past, purpose, 449, numbered({2, 1, 10, 100000, 20, 0})), 0);
    EXPECT_EQ(past.GetDict().GetLinkValues().Count(), 1u) << "number 100000 names no link of the model";
    // The root counts as 0, so number 1 is its first child.
    EXPECT_EQ(past.At(tree->Root()->firstChild), 10);
}

TEST_F(PathDictElementTest, DeltasRoundTripAndReverseThemselves) {
    NumberElement element;
    for (int32_t kind = 0; kind <= 6; ++kind) {
        SCOPED_TRACE(kind);
        KxOpPathDictElementDelta delta(&g_protocol);
        delta.kind = kind;
        const bool node = kind == 2 || kind == 4 || kind == 6;
        // Kind 0 gets a key here too, but Write leaves it out, so the delta read back is expected
        // to have none.
        delta.key = node ? static_cast<void*>(tree->topNodes[0]) : static_cast<void*>(tree->leaves[5]);
        // Kinds 1, 2, 5 and 6 carry a value, here 101, 102, 105 and 106, so values of different
        // kinds cannot be confused.
        if (delta.CarriesValue()) delta.value = g_protocol.Make(100 + kind);
        int32_t error = -1;
        const std::vector<uint8_t> bytes = node_overrides_testing::WriteWithTable(
            tree->partition, 449, KxOpElementRWContext::ePurposeUndo,
            [&](KxOpElementWriteContext& c) { delta.Write(c); }, &error);
        ASSERT_EQ(error, 0);
        KxOpPathDictElementDelta back(&g_protocol);
        EXPECT_EQ(node_overrides_testing::ReadWithTable(
                      tree->partition, 449, KxOpElementRWContext::ePurposeUndoReplay, bytes.data(),
                      bytes.size(), [&](KxOpElementReadContext& c) { back.Read(c); }),
                  0);
        EXPECT_EQ(back.kind, kind);
        // For a node kind the path written is that of the node's first link; reading must lead
        // back to the same node, not to the link.
        EXPECT_EQ(back.key, kind == 0 ? nullptr : delta.key);
        if (delta.CarriesValue()) {
            ASSERT_NE(back.value, nullptr);
            EXPECT_EQ(*static_cast<int32_t*>(back.value), 100 + kind);
        }
    }
    // Add, then the reverse removes; replace swaps the values.
    KxOpPathDictElementDelta change(&g_protocol);
    change.kind = KxOpPathDictElementDelta::eAddLink;
    change.key = tree->leaves[0];
    change.value = g_protocol.Make(1);
    // The same object comes back, now holding the reverse change.
    EXPECT_EQ(element.ApplyDelta(&change), &change);
    EXPECT_EQ(change.kind, KxOpPathDictElementDelta::eRemoveLink);
    // The value belongs to the dictionary now; if the delta kept it too, it would be released
    // twice.
    EXPECT_EQ(change.value, nullptr);
    EXPECT_EQ(element.At(tree->leaves[0]), 1);
    change.kind = KxOpPathDictElementDelta::eReplaceLink;
    // The add left the field null, so a plain assignment drops no value.
    change.value = g_protocol.Make(2);
    element.ApplyDelta(&change);
    EXPECT_EQ(element.At(tree->leaves[0]), 2);
    ASSERT_NE(change.value, nullptr);
    // The value replaced is handed to the delta alive, ready for the swap back.
    EXPECT_EQ(*static_cast<int32_t*>(change.value), 1);
    change.kind = KxOpPathDictElementDelta::eRemoveLink;
    // The delta still owns the replaced 1, and a removal carries no value of its own, so the 1 is
    // released here.
    change.SetValue(nullptr);
    element.ApplyDelta(&change);
    // The delta has become an add that holds the 2 taken from the dictionary; its destructor
    // releases it when the test ends.
    EXPECT_EQ(change.kind, KxOpPathDictElementDelta::eAddLink);
    EXPECT_EQ(element.At(tree->leaves[0]), -1);
}

TEST_F(PathDictElementTest, AnUnknownDeltaKindReadsAsNothing) {
    // One past the last kinds would do as well; 9 lies above eReplaceNode, which is 6. No key or
    // value follows the word, and as eNothing has neither, Read looks for none.
    const uint32_t word = 9;
    KxOpPathDictElementDelta delta(&g_protocol);
    node_overrides_testing::ReadWithTable(tree->partition, 449, KxOpElementRWContext::ePurposeUndoReplay,
                                          reinterpret_cast<const uint8_t*>(&word), sizeof(word),
                                          [&](KxOpElementReadContext& c) { delta.Read(c); });
    EXPECT_EQ(delta.kind, KxOpPathDictElementDelta::eNothing);
    EXPECT_EQ(delta.key, nullptr);
}

}  // namespace path_dict_element_test
