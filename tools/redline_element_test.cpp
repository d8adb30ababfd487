#include "tools/redline_element.h"

#include <gtest/gtest.h>

#include <string>

#include "kernel/auto_lock.h"
#include "kernel/element_context.h"
#include "kernel/kernel.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"

namespace redline_element_test {

namespace {

class KxOpRedlineElementTest : public ::testing::Test {
protected:
    KxOpRedlineElementTest() {
        KxOpKernel::Init();
        KxOpRedline::Init();
        KxOpRedlineElement::Init();
    }
    ~KxOpRedlineElementTest() override {
        KxOpRedlineElement::Term();
        KxOpRedline::Term();
        KxOpKernel::Term();
    }
};

}  // namespace

TEST_F(KxOpRedlineElementTest, TheDocumentMakesItOnDemandAndNeitherCopiesNorWritesIt) {
    const KxOpElementClass* record = KxOpRedlineElement::GetClass();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(KxOpElementClass::FindIndex("KxOpRedlineElement"), record->index);
    EXPECT_EQ(std::u16string(record->userName), u"KxOpRedlineElement");
    EXPECT_EQ(record->flags, 0);
    EXPECT_EQ(record->notifyBit, 0u);
    EXPECT_EQ(record->notifyKind, 3);

    KxOpKernel kernel(nullptr);
    EXPECT_EQ(KxOpRedlineElement::Of(&kernel), nullptr);
    {
        KxOpAutoLock lock =
            KxOpAutoLock::LockElementClass(KxOpRedlineElement::GetClass(), &kernel, 0, nullptr);
        ASSERT_NE(kernel.GetElementForEdit(record->index, lock.GetRegistration()), nullptr);
    }
    KxOpRedlineElement* element = KxOpRedlineElement::Of(&kernel);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->redlines.GetCount(), 0);
    EXPECT_EQ(element->owner.GetLength(), 0);
    element->redlines.Append(KxOpRedline::Create(KxOpRedline::eLine));
    element->owner.Assign(KxOpRedlineElement::kUnownedName);

    KxOpRedlineElement copy;
    copy.CopyFrom(*element);
    EXPECT_EQ(copy.redlines.GetCount(), 0);
    EXPECT_EQ(copy.owner.GetLength(), 0);

    // The element adds nothing to a stream that holds only its frame.
    KxUStreamBuffer empty;
    KxUStreamBuffer written;
    for (KxUStreamBuffer* buffer : {&empty, &written}) {
        KxUWriteStream writer(buffer);
        ASSERT_TRUE(writer.Begin(false, false));
        if (buffer == &written) {
            KxOpElementWriteContext context(&writer, KxOpElementRWContext::ePurposeDocument, &kernel, nullptr,
                                            nullptr);
            element->Write(context, 0);
        }
        ASSERT_TRUE(writer.End());
    }
    EXPECT_EQ(written.GetLength(), empty.GetLength());
}

}  // namespace redline_element_test
