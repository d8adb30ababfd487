/*
 * Tests which element classes belong to a kernel's undo, document and file-set sets. A class's
 * registration flags give the default and say whether it may be switched; the kernel works out its
 * answers from these once, keeps them, and lets the setters change the switchable ones. Four
 * classes with different flags cover the combinations. The last test shows the effect: locking a
 * class records undo only while that class is in the undo set.
 */
#include <gtest/gtest.h>

#include "kernel/kernel_testing.h"

namespace kernel_class_sets_test {

namespace {

KxOpElementClass* g_switchable;  // undo, may be switched
KxOpElementClass* g_fixed;       // undo, may not be switched
// Carries the undo flag but starts outside the set until it is switched in.
KxOpElementClass* g_offByDefault;
KxOpElementClass* g_saved;  // in documents (switchable) and file sets (fixed)

KxOpElement* CreateSwitchable() {
    // Hands over the address of the global, not its value, because the fixture assigns the global
    // anew for each test.
    return new kernel_testing::TestElement(&g_switchable);
}
KxOpElement* CreateFixed() {
    return new kernel_testing::TestElement(&g_fixed);
}
KxOpElement* CreateOffByDefault() {
    return new kernel_testing::TestElement(&g_offByDefault);
}
KxOpElement* CreateSaved() {
    return new kernel_testing::TestElement(&g_saved);
}

// Counts the classes recorded for undo at lock time; optionally says no to every default.
class RecordingKernel : public KxOpKernel {
public:
    explicit RecordingKernel(bool refuseDefaults) : KxOpKernel(nullptr), m_refuseDefaults(refuseDefaults) {}
    // Counts each question before answering. When defaults are refused, the base class is not
    // asked at all.
    bool IsClassInSet(int32_t set, int32_t classIndex) override {
        ++defaultQuestions;
        return !m_refuseDefaults && KxOpKernel::IsClassInSet(set, classIndex);
    }
    int32_t recorded = 0;
    int32_t defaultQuestions = 0;

protected:
    bool RecordLockUndo(KxOpStateRegistration*, KxOpElementClass*) override {
        ++recorded;
        return true;
    }

private:
    bool m_refuseDefaults;
};

class KxOpKernelClassSets : public ::testing::Test, public kernel_testing::KernelFixture {
protected:
    KxOpKernelClassSets() {
        // The flags decide the tests. 0x1 is undo, 0x2 allows switching it, and 0x7 adds a 0x4
        // that starts the class switched off. 0x130 holds 0x100 for file sets without the 0x200
        // that would allow switching, while its 0x30 gives a document membership that can be
        // switched.
        g_switchable = KxOpElementClass::Register("KxTestSwitchable", nullptr, 0x3, CreateSwitchable, 0, 3);
        g_fixed = KxOpElementClass::Register("KxTestFixed", nullptr, 0x1, CreateFixed, 0, 3);
        g_offByDefault =
            KxOpElementClass::Register("KxTestOffByDefault", nullptr, 0x7, CreateOffByDefault, 0, 3);
        g_saved = KxOpElementClass::Register("KxTestSaved", nullptr, 0x130, CreateSaved, 0, 3);
    }
    ~KxOpKernelClassSets() override {
        KxOpElementClass::Unregister(g_saved);
        KxOpElementClass::Unregister(g_offByDefault);
        KxOpElementClass::Unregister(g_fixed);
        KxOpElementClass::Unregister(g_switchable);
    }

    // The lock ends with this function, so each call is one complete lock and release. The
    // assertion leaves only this helper, not the calling test.
    void Lock(KxOpKernel& k, KxOpElementClass* record) {
        KxOpAutoLock lock = KxOpAutoLock::LockElementClass(record, &k, 0, nullptr);
        ASSERT_NE(lock.GetRegistration(), nullptr);
    }
};

}  // namespace

TEST_F(KxOpKernelClassSets, DefaultsComeFromTheFlagsAndOnlySwitchableClassesChange) {
    KxOpKernel& k = *kernel;
    EXPECT_TRUE(k.IsInClassSet(KxOpKernel::eUndoSet, g_switchable->index));
    EXPECT_TRUE(k.IsInClassSet(KxOpKernel::eUndoSet, g_fixed->index));
    EXPECT_FALSE(k.IsInClassSet(KxOpKernel::eUndoSet, g_offByDefault->index));
    EXPECT_FALSE(k.IsInClassSet(KxOpKernel::eUndoSet, g_saved->index));
    EXPECT_TRUE(k.IsInClassSet(KxOpKernel::eDocumentSet, g_saved->index));
    EXPECT_TRUE(k.IsInClassSet(KxOpKernel::eFileSetSet, g_saved->index));
    EXPECT_FALSE(k.IsInClassSet(KxOpKernel::eDocumentSet, g_switchable->index));
    EXPECT_FALSE(k.IsInClassSet(3, g_saved->index));

    // Five requests, of which three take effect. The ones for g_fixed and for g_saved in file sets
    // leave the membership as it was.
    k.SetClassInUndoSet(g_switchable->index, false);
    k.SetClassInUndoSet(g_fixed->index, false);
    k.SetClassInUndoSet(g_offByDefault->index, true);
    k.SetClassInDocumentSet(g_saved->index, false);
    k.SetClassInFileSetSet(g_saved->index, false);
    EXPECT_FALSE(k.IsInClassSet(KxOpKernel::eUndoSet, g_switchable->index));
    EXPECT_TRUE(k.IsInClassSet(KxOpKernel::eUndoSet, g_fixed->index)) << "0x2 is missing";
    EXPECT_TRUE(k.IsInClassSet(KxOpKernel::eUndoSet, g_offByDefault->index)) << "0x7 holds 0x2";
    EXPECT_FALSE(k.IsInClassSet(KxOpKernel::eDocumentSet, g_saved->index));
    EXPECT_TRUE(k.IsInClassSet(KxOpKernel::eFileSetSet, g_saved->index)) << "0x200 is missing";
    // IsClassInSet gives the default from the flags, IsInClassSet the kernel's current answer;
    // after a switch the two differ.
    EXPECT_TRUE(k.IsClassInSet(KxOpKernel::eUndoSet, g_switchable->index)) << "the default test stays";
}

TEST_F(KxOpKernelClassSets, TheDefaultIsAskedOnceAndOnlyForClassesWithTheSetsFlag) {
    RecordingKernel refusing(true);
    EXPECT_FALSE(refusing.IsInClassSet(KxOpKernel::eUndoSet, g_fixed->index));
    const int32_t asked = refusing.defaultQuestions;
    EXPECT_GT(asked, 0);
    // A different class is asked about here, and the count still does not rise: the first question
    // settled the whole set, not just g_fixed.
    EXPECT_FALSE(refusing.IsInClassSet(KxOpKernel::eUndoSet, g_switchable->index));
    EXPECT_FALSE(refusing.IsInClassSet(KxOpKernel::eUndoSet, g_fixed->index));
    EXPECT_EQ(refusing.defaultQuestions, asked) << "answers are kept";
    RecordingKernel counting(false);
    int32_t withFlag = 0;
    for (int32_t i = 0; i < KxOpElementClass::GetCount(); ++i) {
        const KxOpElementClass* record = KxOpElementClass::Get(i);
        if (record && (record->flags & KxOpElementClass::eSavedInFileSets)) ++withFlag;
    }
    // Guards the comparison below: with no class lacking the flag, an equal count could not show
    // that such classes are skipped.
    ASSERT_GE(withFlag, 2);
    ASSERT_LT(withFlag, KxOpElementClass::GetCount());
    counting.IsInClassSet(KxOpKernel::eFileSetSet, g_saved->index);
    EXPECT_EQ(counting.defaultQuestions, withFlag) << "only classes with 0x100 are asked";
}

TEST_F(KxOpKernelClassSets, LockTimeRecordingFollowsTheUndoSet) {
    RecordingKernel k(false);
    Lock(k, g_switchable);
    EXPECT_EQ(k.recorded, 1);
    k.SetClassInUndoSet(g_switchable->index, false);
    Lock(k, g_switchable);
    EXPECT_EQ(k.recorded, 1) << "switched off, the class records nothing";
    // Off by default, so nothing is recorded until the class is switched in; the last lock then
    // brings the count from 1 to 2.
    Lock(k, g_offByDefault);
    EXPECT_EQ(k.recorded, 1);
    k.SetClassInUndoSet(g_offByDefault->index, true);
    Lock(k, g_offByDefault);
    EXPECT_EQ(k.recorded, 2);
}

}  // namespace kernel_class_sets_test
