/*
 * Checks what a model action does to the data it is handed: link vectors, path dictionaries and
 * captured element records. The fixture builds a small model, a vector of three links and a
 * dictionary with one link-keyed and one node-keyed value, whose owner counts releases. The tests
 * run the filter, collect and transform kinds over that data and look at what was removed,
 * gathered or left alone. The last test uses no action and covers when a class notice reaches a
 * holder.
 */
#include "kernel/model_action.h"

#include <gtest/gtest.h>

#include "kernel/element_testing.h"
#include "kernel/kernel_testing.h"
#include "kernel/notify.h"
#include "scene/path_dict.h"
#include "scene/path_index_table.h"
#include "scene/path_void_ptr_dict.h"
#include "scene/stream_context.h"
#include "storage/stream_buffer.h"

namespace model_action_test {

namespace {

// Values are ints the test owns; the owner counts what the dictionary gives back.
class CountingOwner : public KxOaPathVoidPtrDictOwner {
public:
    // The values point at an int inside the fixture, so nothing is freed here and the count is the
    // whole effect.
    void Release(void*) override { ++released; }
    void WriteValue(KxUWriteStream*, void*) override {}
    void* ReadValue(KxUReadStream*) override { return nullptr; }
    bool IsFiltering(void*, void*, void*) override { return false; }
    bool Accept(void*, void*) override { return true; }
    void* Clone(void* value) override { return value; }

    int32_t released = 0;
};

// Overriding Accept is enough: IsLinkValid is final and forwards to it, so code that asks through
// KxOaPathValidator gets the same refusal.
class RejectAll : public KxOpModelAction {
public:
    RejectAll() : KxOpModelAction(eFilter) {}
    bool Accept(KxOaInstanceLink*) override { return false; }
};

// Holds the data the tests share, with the dictionary filled under both kinds of key.
class KxOpModelActionTest : public ::testing::Test {
protected:
    KxOpModelActionTest() {
        KxOaPathVoidPtrDict::Init();
        // Three links, so the tests can tell a vector emptied (0) from one left alone (3).
        links.PushBack(model.a1->GetFirstLink());
        links.PushBack(model.b1->GetFirstLink());
        links.PushBack(model.root->GetFirstLink());
        // One entry goes in under a link and one under a node, so a dictionary pass that handled a
        // single form would leave the other behind and fail.
        values.Set(model.a1->GetFirstLink(), &m_value);
        values.SetNode(model.b1, &m_value);
    }
    ~KxOpModelActionTest() override {
        // Members are destroyed after this body has run, so the dictionary has to be emptied here,
        // while its Init is still in force and before Term.
        values.ReleaseAll(false);
        KxOaPathVoidPtrDict::Term();
    }

    element_testing::Classes classes;
    element_testing::Model model;
    KxUPtrVector<KxOaInstanceLink> links;
    // Declared before values, which is given its address: members are destroyed in reverse order,
    // so the owner outlives the dictionary.
    CountingOwner owner;
    KxOaPathVoidPtrDict values{&owner};

private:
    int32_t m_value = 7;
};

TEST_F(KxOpModelActionTest, AFilterThatRejectsEverythingEmptiesLinksAndDictionaries) {
    RejectAll action;
    action.FilterLinks(&links);
    EXPECT_TRUE(links.IsEmpty());
    // Both forms of key are dropped: one link entry and one node entry make the two releases
    // expected below.
    action.FilterDictionary(&values);
    EXPECT_TRUE(values.GetLinkValues().IsEmpty());
    EXPECT_TRUE(values.GetNodeValues().IsEmpty());
    EXPECT_EQ(owner.released, 2) << "each dropped value goes back to its owner";

    KxOpModelAction keepAll(KxOpModelAction::eFilter);
    KxUPtrVector<KxOaInstanceLink> kept;
    kept.PushBack(model.a1->GetFirstLink());
    keepAll.FilterLinks(&kept);
    EXPECT_EQ(kept.GetLength(), 1) << "the base action accepts every occurrence";
}

TEST_F(KxOpModelActionTest, CollectingGathersLinksAndKeysIntoEitherTable) {
    KxOaPathDict paths;
    paths.SetRootNode(model.root);
    // Context and object can be null here because the table to collect in is passed directly.
    KxOpModelAction intoDict(&paths, nullptr, nullptr);
    intoDict.FilterLinks(&links);
    EXPECT_EQ(links.GetLength(), 3) << "collecting removes nothing";
    EXPECT_TRUE(paths.HasEntryForNode(model.a1));
    EXPECT_TRUE(paths.HasEntryForNode(model.b1));
    KxOaPathDict keys;
    keys.SetRootNode(model.root);
    KxOpModelAction keysIntoDict(&keys, nullptr, nullptr);
    // The dictionary's keys are collected, not its values: a1 comes from the link key and b1 from
    // the node key.
    keysIntoDict.FilterDictionary(&values);
    EXPECT_TRUE(keys.HasEntryForNode(model.a1));
    EXPECT_TRUE(keys.HasEntryForNode(model.b1));
    // Collecting reads keys and gives no value back, unlike the filter test above, which counts 2.
    EXPECT_EQ(owner.released, 0);

    KxUStreamBuffer buffer;
    KxUWriteStream stream(&buffer);
    KxOaStreamContext scene;
    KxOaStreamContext::Attach(stream, &scene);
    KxOaStreamContext::SetPartition(&scene, model.root);
    {
        // Scoped so that the write context is destroyed before the stream is asked for its element
        // context below.
        KxOpElementWriteContext context(&stream, KxOpElementRWContext::ePurposeDuplicate, nullptr, model.root,
                                        nullptr);
        // The action takes its table from the context, so the remaining checks mean nothing unless
        // both name the same table.
        ASSERT_EQ(context.pathTable, scene.pathIndexTable);
        KxOpModelAction linksIntoTable(&context, nullptr);
        EXPECT_EQ(linksIntoTable.indexTable, scene.pathIndexTable);
        KxUPtrVector<KxOaInstanceLink> one;
        one.PushBack(model.a1->GetFirstLink());
        linksIntoTable.FilterLinks(&one);
        EXPECT_GE(scene.pathIndexTable->FindNumber(model.a1->GetFirstLink()), 0);
        // Just a1 was passed, so b1 must still be unknown (-1). This is the baseline for the check
        // below, where the dictionary's node key brings b1 in.
        EXPECT_EQ(scene.pathIndexTable->FindNumber(model.b1->GetFirstLink()), -1);
        linksIntoTable.FilterDictionary(&values);
        EXPECT_GE(scene.pathIndexTable->FindNumber(model.b1->GetFirstLink()), 0)
            << "the node key's occurrence";
    }
    EXPECT_EQ(stream.GetElementContext(), nullptr) << "the context detached itself";
    // The scene context is declared after the stream and so destroyed first; detaching it keeps
    // the stream from holding a pointer to a dead object.
    KxOaStreamContext::Attach(stream, nullptr);
}

TEST_F(KxOpModelActionTest, TransformsAndOtherKindsLeaveLinksAndElementsAlone) {
    KxLTransform3f shift;
    const KxLVec3f by{1, 2, 3};
    KxLTransform3f::Translate(&shift, &by);
    KxOpModelAction move(shift, 5);
    EXPECT_EQ(move.kind, KxOpModelAction::eTransform);
    EXPECT_EQ(move.value, 5);
    move.FilterLinks(&links);
    move.FilterDictionary(&values);
    EXPECT_EQ(links.GetLength(), 3);
    // Counts the link-keyed entry alone; the second value sits under the node keys.
    EXPECT_EQ(values.GetLinkValues().Count(), 1u);

    element_testing::TestElement element(&element_testing::g_copyClass);
    element.fields.number = 4;
    element.fields.node = model.a1;
    // The element holds a plain number and a node reference, and a transform must change neither.
    element.ApplyModelAction(move);
    EXPECT_EQ(element.fields.number, 4);
    EXPECT_EQ(element.fields.node, model.a1);
}

TEST_F(KxOpModelActionTest, RecordsTakeAnActionOnceAndVectorsLastToFirst) {
    element_testing::TestElement element(&element_testing::g_copyClass);
    element.fields.node = model.a1;
    auto* record = new KxOpElementRecord;
    record->Capture(model.root, &element, element_testing::g_copyClass->index);
    // One reference for each of the two slots that will hold this same record.
    record->AddRef();
    record->AddRef();
    KxUPtrVector<KxOpElementRecord> records;
    records.PushBack(record);
    records.PushBack(record);
    RejectAll action;
    KxOpElementRecord::ApplyModelAction(records, action);
    // The record holds a captured copy of the element, so the action's effect is looked for there.
    auto* copy = static_cast<element_testing::TestCopy*>(record->copy);
    EXPECT_EQ(copy->actions, 1) << "the visited set keeps a shared record from a second pass";
    // RejectAll refuses the occurrences of a1, so the copy's node reference is cleared to null.
    EXPECT_EQ(copy->fields.node, nullptr);
    KxOpElementRecord::ReleaseAll(&records);
}

// A holder that counts its plain notices.
class Counting : public KxOpNotify {
public:
    void Notify(uint32_t, int32_t) override { ++notices; }
    bool CanBreak(KxOpStateRegistration*) override { return true; }
    void OnRegistrationLost(KxOpStateRegistration*) override {}
    int32_t notices = 0;
};

TEST_F(KxOpModelActionTest, ClassNoticesWithoutABitNeverReachNotify) {
    Counting counting;
    counting.NotifyElementClass(element_testing::g_copyClass, 0x1000, 0);
    EXPECT_EQ(counting.notices, 0);
    // The fifth argument gives this class a notify bit. It is notified with flags 0 while the
    // class above got 0x1000, so the outcome turns on the class's bit and not on the flags passed.
    KxOpElementClass* withBit = KxOpElementClass::Register("KxTestBitClass", nullptr, 0, nullptr, 0x8, 0);
    counting.NotifyElementClass(withBit, 0, 0);
    EXPECT_EQ(counting.notices, 1);
    KxOpElementClass::Unregister(withBit);
}

}  // namespace

}  // namespace model_action_test
