/*
 * Tests undo records made under a lock on a single fragment instead of a whole element. A small
 * element class writes and reads the override index of the locked fragment, which the kernel hands
 * over as the lock object. The fixture registers that class, creates its element in a kernel over
 * a tree with shared nodes, and offers SetIndex to make one undo step. The tests then replay such
 * steps, break the replay by moving the fragment, and check which locks are refused.
 */
#include <gtest/gtest.h>

#include <memory>

#include "kernel/auto_lock.h"
#include "kernel/kernel.h"
#include "kernel/node_overrides_testing.h"
#include "kernel/undo_store.h"
#include "kernel/undo_token.h"

namespace fragment_lock_test {

// Set in SetUp before an element is created and cleared in TearDown, so it is valid only while a
// test runs.
inline KxOpElementClass* g_fragmentClass;

// Records of a fragment carry the fragment's override index; other records the element's number.
class FragmentElement : public KxOpElement {
public:
    KxOpElementClass* GetElementClass() override { return g_fragmentClass; }
    KxOpElement* CreateNew() override { return new FragmentElement; }
    void CopyFrom(const KxOpElement& other) override {
        number = static_cast<const FragmentElement&>(other).number;
    }
    // Read must mirror this exactly: one 32-bit value, whose meaning depends on whether a lock
    // object is present. With a fragment locked at index 7 the record holds 7, and the element's
    // own number is not written.
    void Write(KxOpElementWriteContext& context, int32_t) override {
        auto* fragment = static_cast<KxOaFragment*>(context.lockObject);
        context.GetStream()->WriteUInt32(fragment ? fragment->GetOverrideIndex() : uint32_t(number));
    }
    void Read(KxOpElementReadContext& context, int32_t) override {
        const uint32_t value = context.GetStream()->ReadUInt32();
        if (auto* fragment = static_cast<KxOaFragment*>(context.lockObject)) {
            fragment->SetOverrideIndex(value);
        } else {
            number = int32_t(value);
        }
    }
    int32_t number = 0;
};

KxOpElement* CreateFragmentElement() {
    return new FragmentElement;
}

class FragmentLock : public ::testing::Test {
protected:
    void SetUp() override {
        g_fragmentClass =
            KxOpElementClass::Register("KxTestFragmentElement", u"Fragment", 0x1, CreateFragmentElement,
                                       KxOpChangeFlags::eMaterialOverride, 0);
        kernel = std::make_unique<KxOpKernel>(nullptr);
        kernel->SetCurrentSceneRoot(tree.partition);
        // The element is first created with undo off, so that the history starts with the steps
        // the tests make. The lock's scope ends before undo is turned on again.
        kernel->SetNoUndo(true);
        {
            KxOpAutoLock lock = KxOpAutoLock::LockMask(kernel.get(), g_fragmentClass->notifyBit, nullptr);
            kernel->GetElementForEdit(g_fragmentClass->index, lock.GetRegistration());
        }
        kernel->SetNoUndo(false);
    }
    void TearDown() override {
        // The kernel goes before its element class is unregistered, since the element it holds
        // still answers GetElementClass with that class.
        kernel.reset();
        KxOpElementClass::Unregister(g_fragmentClass);
        g_fragmentClass = nullptr;
    }

    // One step setting the fragment's index under a lock on that fragment alone.
    void SetIndex(KxOaCoreShape* shape, uint32_t index) {
        kernel->BeginEdit(u"Fragment edit");
        {
            // The inner scope releases the lock before EndEdit closes the step.
            KxOpAutoLock lock =
                KxOpAutoLock::LockFragment(shape, kernel.get(), KxOpChangeFlags::eMaterialOverride, nullptr);
            ASSERT_NE(lock.GetRegistration(), nullptr);
            shape->SetOverrideIndex(index);
        }
        kernel->EndEdit();
    }

    // Members are destroyed in reverse order, so the components outlive the tree.
    node_overrides_testing::Components components;
    node_overrides_testing::SharedTree tree{3, 2, true};
    std::unique_ptr<KxOpKernel> kernel;
};

TEST_F(FragmentLock, RecordsNameTheFragmentAndReplayOntoIt) {
    KxOaCoreShape* shape = tree.shapes[13];
    SetIndex(shape, 7);
    SetIndex(shape, 9);
    KxOpUndoStore scratch;
    // The newest step is examined in a separate store. The history keeps both steps, as the two
    // undos below depend on them.
    ASSERT_TRUE(KxOpUndoStore::ExtractStep(kernel->GetUndoHistory(), &scratch));
    {
        std::unique_ptr<KxOpUndoReadToken> token(KxOpUndoReadToken::Create(&scratch, kernel.get(), 2));
        KxOpElementClass* record;
        int32_t kind;
        void* object;
        ASSERT_TRUE(token->ReadHeader(&record, &kind, &object));
        EXPECT_EQ(record, g_fragmentClass);
        EXPECT_EQ(kind, KxOpUndoWriteToken::eKindNodeOverride);
        // The record's object is an untyped pointer to the KxOaFragment part, so the shape is cast
        // to that base before the addresses are compared.
        EXPECT_EQ(object, static_cast<KxOaFragment*>(shape));
    }
    // The index goes from 9 back to 7, then to the initial 0, and two redos bring it to 9 again.
    ASSERT_TRUE(kernel->Undo());
    EXPECT_EQ(shape->GetOverrideIndex(), 7u);
    ASSERT_TRUE(kernel->Undo());
    EXPECT_EQ(shape->GetOverrideIndex(), 0u);
    ASSERT_TRUE(kernel->Redo());
    ASSERT_TRUE(kernel->Redo());
    EXPECT_EQ(shape->GetOverrideIndex(), 9u);
    // Every other fragment of the shared nodes kept its own state.
    for (KxOaCoreShape* other : tree.shapes) {
        if (other != shape) {
            EXPECT_EQ(other->GetOverrideIndex(), 0u);
        }
    }
}

TEST_F(FragmentLock, AFragmentNoLongerInItsOccurrenceFailsTheReplay) {
    KxOaCoreShape* shape = tree.shapes[4];
    KxOaInstanceLink* leaf = tree.leaves[4];
    SetIndex(shape, 3);
    // With the shape taken out of its leaf, the record no longer finds its fragment there. Undo
    // then returns false, the history ends up without records, and the index stays 3.
    KxOaCoreShape::RemoveFromLink(leaf, shape);
    EXPECT_FALSE(kernel->Undo());
    EXPECT_FALSE(kernel->GetUndoHistory()->HasRecords());
    EXPECT_EQ(shape->GetOverrideIndex(), 3u);
    // Puts the shape back so the tree has its full content again when it is destroyed.
    KxOaCoreShape::AddToLink(leaf, shape, false);
}

TEST_F(FragmentLock, RefusesWhatANodeOverrideRefusesAndConflictsPerFragment) {
    KxOaCoreShape* a = tree.shapes[0];
    KxOaCoreShape* b = tree.shapes[1];
    // A refused lock is still an object; the refusal shows only as a null registration, which
    // callers have to test before editing.
    EXPECT_EQ(
        KxOpAutoLock::LockFragment(a, kernel.get(), KxOpChangeFlags::eContent1, nullptr).GetRegistration(),
        nullptr);
    EXPECT_EQ(KxOpAutoLock::LockFragment(nullptr, kernel.get(), KxOpChangeFlags::eMaterialOverride, nullptr)
                  .GetRegistration(),
              nullptr);
    // This lock is held to the end of the test. A second one on the same fragment with the same
    // flag is refused, while the neighbouring fragment can still be locked.
    KxOpAutoLock first =
        KxOpAutoLock::LockFragment(a, kernel.get(), KxOpChangeFlags::eMaterialOverride, nullptr);
    ASSERT_NE(first.GetRegistration(), nullptr);
    EXPECT_EQ(KxOpAutoLock::LockFragment(a, kernel.get(), KxOpChangeFlags::eMaterialOverride, nullptr)
                  .GetRegistration(),
              nullptr);
    EXPECT_NE(KxOpAutoLock::LockFragment(b, kernel.get(), KxOpChangeFlags::eMaterialOverride, nullptr)
                  .GetRegistration(),
              nullptr);
}

}  // namespace fragment_lock_test
