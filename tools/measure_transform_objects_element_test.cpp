/*
 * Checks the counting element through a real kernel and through streams. The fixture brings up the
 * kernel module, then the element class, then a document, and takes them down in reverse. The
 * tests cover the registered class and its copies, counting with undo, redo and removal, and the
 * stored record, whole and cut short.
 */
#include "tools/measure_transform_objects_element.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "kernel/element_stream_testing.h"
#include "kernel/kernel.h"
#include "testing/runtime_scope.h"

namespace measure_transform_objects_element_test {

namespace {

class MeasureTransformObjectsElementTest : public ::testing::Test {
protected:
    MeasureTransformObjectsElementTest() {
        KxOpKernel::Init();
        KxOpMeasureTransformObjectsElement::Init();
        kernel = std::make_unique<KxOpKernel>(nullptr);
    }
    ~MeasureTransformObjectsElementTest() override {
        // The document goes while its element class is still registered.
        kernel.reset();
        KxOpMeasureTransformObjectsElement::Term();
        KxOpKernel::Term();
    }
    int32_t Count() { return KxOpMeasureTransformObjectsElement::GetCount(kernel.get()); }
    // Each call is an edit of its own, so one Undo takes back exactly one increment.
    void Increment() {
        kernel->BeginEdit(u"Move");
        KxOpMeasureTransformObjectsElement::IncrementCount(kernel.get());
        kernel->EndEdit();
    }

    // Declared before the kernel and built before the constructor's body runs, so the runtime is
    // up for every Init and outlasts every Term.
    KxTestRuntimeScope m_runtime;
    std::unique_ptr<KxOpKernel> kernel;
};

}  // namespace

TEST_F(MeasureTransformObjectsElementTest, TheClassIsRegisteredWithItsNameFlagsAndKind) {
    KxOpElementClass* record = KxOpMeasureTransformObjectsElement::GetClass();
    KxOpTestExpectClass(record, "KxOpMeasureTransformObjectsElement", u"KxOpMeasureTransformObjectsElement",
                        1, record->minVersion, record->maxVersion);
    EXPECT_EQ(record->notifyBit, 0u);
    EXPECT_EQ(record->notifyKind, 3);
    std::unique_ptr<KxOpElement> made(KxOpElementClass::CreateElement(record->index));
    auto* element = dynamic_cast<KxOpMeasureTransformObjectsElement*>(made.get());
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->count, 0);
    element->count = 4;
    std::unique_ptr<KxOpElement> duplicate(element->CreateNew());
    // CreateNew makes a fresh element, not a copy: the 4 arrives only with CopyFrom.
    EXPECT_EQ(static_cast<KxOpMeasureTransformObjectsElement*>(duplicate.get())->count, 0);
    duplicate->CopyFrom(*element);
    EXPECT_EQ(static_cast<KxOpMeasureTransformObjectsElement*>(duplicate.get())->count, 4);
}

TEST_F(MeasureTransformObjectsElementTest, CountsUpUndoesAndIsRemoved) {
    EXPECT_EQ(Count(), 0) << "no element counts 0";
    // Without an element this returns early, so it needs no open edit and the next increment still
    // gives 1.
    KxOpMeasureTransformObjectsElement::Remove(kernel.get());
    Increment();
    EXPECT_EQ(Count(), 1);
    Increment();
    EXPECT_EQ(Count(), 2);
    // Only the second increment is undone, hence 1 and not 0; Redo brings back 2.
    ASSERT_TRUE(kernel->Undo());
    EXPECT_EQ(Count(), 1);
    ASSERT_TRUE(kernel->Redo());
    EXPECT_EQ(Count(), 2);
    KxOpMeasureTransformObjectsElement::Remove(kernel.get());
    EXPECT_EQ(kernel->GetElement(KxOpMeasureTransformObjectsElement::GetClass()->index), nullptr);
    EXPECT_EQ(Count(), 0);
    Increment();
    EXPECT_EQ(Count(), 1) << "a new count starts at 0";
}

TEST_F(MeasureTransformObjectsElementTest, TheRecordIsOneInt32AndACutRecordReadsAsZero) {
    KxOpMeasureTransformObjectsElement source;
    // Differs from the default 0, so reading 7 back shows that the value went through the stream.
    source.count = 7;
    KxUStreamBuffer buffer;
    ASSERT_EQ(KxOpTestWriteElement(source, 449, &buffer), 0);
    const std::vector<uint8_t> whole(buffer.GetData(), buffer.GetData() + buffer.GetLength());
    ASSERT_GE(whole.size(), 4u);
    KxOpMeasureTransformObjectsElement back;
    EXPECT_EQ(KxOpTestReadElementBytes(back, 449, whole), 0);
    EXPECT_EQ(back.count, 7);
    // Sizes 0 to 3 each lack at least one byte of the four-byte integer.
    for (size_t size = 0; size < 4; ++size) {
        SCOPED_TRACE(size);
        KxOpMeasureTransformObjectsElement cut;
        // Starting from 3 shows that a failed read sets the count to 0 and does not merely leave
        // the default.
        cut.count = 3;
        EXPECT_NE(
            KxOpTestReadElementBytes(cut, 449, std::vector<uint8_t>(whole.begin(), whole.begin() + size)), 0);
        EXPECT_EQ(cut.count, 0);
    }
}

}  // namespace measure_transform_objects_element_test
