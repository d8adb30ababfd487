/*
 * Checks the comment element against a live kernel: what the lookups return without an element,
 * and that an element takes deep copies of a list while copying of the element itself has no
 * effect. The fixture starts the components before the kernel, and the tests obtain the element
 * through a class lock.
 */
#include "kernel/comment_element.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kernel/auto_lock.h"
#include "kernel/kernel.h"
#include "runtime/resource.h"

namespace comment_element_test {

namespace {

class KxOpCommentElementTest : public ::testing::Test {
protected:
    KxOpCommentElementTest() {
        KxUResource::Init();
        KxOpAutoLock::Init();
        KxOpCommentElement::Init();
        kernel = std::make_unique<KxOpKernel>(nullptr);
    }
    ~KxOpCommentElementTest() override {
        // Reset by hand, because a member would otherwise be destroyed only after this body, when
        // the components are already down.
        kernel.reset();
        KxOpCommentElement::Term();
        KxOpAutoLock::Term();
        KxUResource::Term();
    }

    KxOpCommentElement* MakeElement() {
        // The lock is held in a local so that its registration is still valid during the edit call
        // below.
        KxOpAutoLock lock =
            KxOpAutoLock::LockElementClass(KxOpCommentElement::GetClass(), kernel.get(), 0, nullptr);
        return dynamic_cast<KxOpCommentElement*>(
            kernel->GetElementForEdit(KxOpCommentElement::GetClass()->index, lock.GetRegistration()));
    }

    std::unique_ptr<KxOpKernel> kernel;
};

}  // namespace

TEST_F(KxOpCommentElementTest, WithoutAnElementEveryDocumentSharesOneEmptyList) {
    KxOpElementClass* record = KxOpCommentElement::GetClass();
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->name, "KxOpCommentElement");
    EXPECT_EQ(record->flags, 0);
    EXPECT_EQ(record->notifyBit, 0u);
    EXPECT_EQ(record->notifyKind, 3);
    const KxOpCommentList* empty = KxOpCommentElement::GetComments(kernel.get());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetCount(), 0);
    EXPECT_EQ(KxOpCommentElement::GetComments(kernel.get()), empty);
    EXPECT_EQ(KxOpCommentElement::GetComments(nullptr), empty);
    EXPECT_EQ(KxOpCommentElement::GetOwner(kernel.get()), nullptr);
    // A nested pair must leave the fixture's own Init in force, so the same empty list has to come
    // back.
    KxOpCommentElement::Init();
    KxOpCommentElement::Term();
    EXPECT_EQ(KxOpCommentElement::GetComments(kernel.get()), empty) << "only the last Term frees it";
}

TEST_F(KxOpCommentElementTest, TheElementHoldsCopiesAndIsNeverCopiedItself) {
    KxOpCommentElement* element = MakeElement();
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->viewKind, 0);
    EXPECT_EQ(element->currentIndex, 0);
    EXPECT_EQ(element->owner.GetData(), nullptr);
    KxOpCommentList list;
    list.Append(new KxOpComment(u"first", 1, u"ann", 4));
    list.Append(new KxOpComment(u"second", 2, u"bo", 5));
    // The old comment and the preset owner and view kind show that SetComments replaces the
    // comments and leaves the other fields alone.
    element->comments.Append(new KxOpComment(u"old", 0, u"x", 1));
    element->owner.Assign("KxOpViewWatcher");
    element->viewKind = 2;
    KxOpCommentElement::SetComments(element, list);
    const KxOpCommentList* shown = KxOpCommentElement::GetComments(kernel.get());
    ASSERT_EQ(shown, &element->comments);
    ASSERT_EQ(shown->GetCount(), 2);
    // Different pointers prove a deep copy; with shared ones both lists would delete the same
    // comment.
    EXPECT_NE(shown->GetAt(0), list.GetAt(0));
    EXPECT_TRUE(shown->GetAt(1)->Equals(*list.GetAt(1)));
    EXPECT_STREQ(KxOpCommentElement::GetOwner(kernel.get()), "KxOpViewWatcher");
    EXPECT_EQ(element->viewKind, 2);
    KxOpCommentElement::SetComments(element, element->comments);
    EXPECT_EQ(element->comments.GetCount(), 2) << "a list set to itself stays";

    KxOpCommentElement other;
    other.comments.Append(new KxOpComment(u"mine", 0, u"y", 2));
    // CopyFrom does nothing, so the one comment already in other must remain.
    other.CopyFrom(*element);
    ASSERT_EQ(other.comments.GetCount(), 1);
    EXPECT_EQ(std::u16string(other.comments.GetAt(0)->body), u"mine");
    // The caller owns what CreateNew returns, and the new element takes nothing over from the one
    // it was called on.
    std::unique_ptr<KxOpElement> fresh(element->CreateNew());
    EXPECT_EQ(static_cast<KxOpCommentElement*>(fresh.get())->comments.GetCount(), 0);
}

}  // namespace comment_element_test
