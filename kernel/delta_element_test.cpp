/*
 * Checks how a delta element moves its deltas between memory and undo records, using a set of
 * integers whose reverses are easy to work out by hand. The fixture writes an element into a byte
 * vector and reads such bytes into another element, so a test can look at the leading code, the
 * values and the four delta slots on both sides. Other tests cut the bytes short, apply deltas
 * without a stream, and count which parts a model action visits.
 */
#include "kernel/delta_element.h"

#include <gtest/gtest.h>

#include <vector>

#include "kernel/delta_element_testing.h"
#include "kernel/element_context.h"
#include "kernel/model_action.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"

namespace delta_element_test {

using delta_testing::IntSetDelta;
using delta_testing::IntSetElement;
using Values = std::vector<int32_t>;

// The stream library is started and stopped around each test, so the helpers can open streams
// freely.
class DeltaElements : public ::testing::Test {
protected:
    void SetUp() override { KxUStream::Init(); }
    void TearDown() override { KxUStream::Term(); }

    // The element written with the purpose into a fresh buffer.
    std::vector<uint8_t> WriteWith(IntSetElement* element, int32_t purpose) {
        KxUStreamBuffer buffer;
        KxUWriteStream stream(&buffer);
        EXPECT_TRUE(stream.Begin(false, false));
        {
            // The inner block ends the context before the stream it points to is closed.
            KxOpElementWriteContext context(&stream, purpose, nullptr, nullptr, nullptr);
            element->Write(context, 0);
        }
        EXPECT_TRUE(stream.End());
        // The bytes are copied out because the buffer dies with this function.
        return std::vector<uint8_t>(buffer.GetData(), buffer.GetData() + buffer.GetLength());
    }

    // Reads bytes into the element with the purpose; the stream's error.
    int32_t ReadWith(IntSetElement* element, int32_t purpose, const std::vector<uint8_t>& bytes) {
        // Storage of 64-bit words gives the buffer 8-byte alignment, which a byte vector does not
        // promise. The size rounds up: 20 bytes take (20 + 7) / 8 = 3 words.
        std::vector<uint64_t> aligned((bytes.size() + 7) / 8);
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!bytes.empty()) std::memcpy(aligned.data(), bytes.data(), bytes.size());
        KxUStreamBuffer buffer;
        buffer.SetBuffer(aligned.data(), bytes.size(), 0);
        KxUReadStream stream(&buffer);
        EXPECT_TRUE(stream.Begin(false, false));
        {
            KxOpElementReadContext context(&stream, purpose, nullptr, nullptr, nullptr);
            element->Read(context, 0);
        }
        // The error is saved before End, so the result tells how the element's own read went.
        const int32_t error = stream.error;
        stream.End(false);
        return error;
    }

    // Fills a fresh edit delta without applying it; the values change only when the element is
    // written for undo or the delta is taken. The element owns the returned pointer.
    static IntSetDelta* Edit(IntSetElement* element, Values added, Values removed) {
        auto* delta = static_cast<IntSetDelta*>(element->NewEditDelta());
        delta->added = std::move(added);
        delta->removed = std::move(removed);
        return delta;
    }
};

// Only meaningful for the three undo purposes, as the other forms start with the state and have no
// code. The bytes must number at least four.
uint32_t CodeOf(const std::vector<uint8_t>& bytes) {
    uint32_t code = 0;
    std::memcpy(&code, bytes.data(), 4);
    return code;
}

TEST_F(DeltaElements, AnEditRecordCarriesThePreviousReverse) {
    IntSetElement element;
    element.values = {1, 2};
    // A leftover redo delta, which the edit below must drop.
    element.redoDelta = new IntSetDelta;
    Edit(&element, {5}, {1});

    const std::vector<uint8_t> first = WriteWith(&element, KxOpElementRWContext::ePurposeUndo);
    // There was no earlier step, so nothing is carried: four bytes of code, and the rest of the
    // eight is the stream's padding.
    EXPECT_EQ(CodeOf(first), 0u);
    EXPECT_EQ(first.size(), 8u);
    // Removing 1 and adding 5 turns {1, 2} into {2, 5}, so the reverse adds 1 and removes 5.
    EXPECT_EQ(element.values, (Values{2, 5}));
    EXPECT_EQ(element.editDelta, nullptr);
    EXPECT_EQ(element.redoDelta, nullptr);
    auto* reverse = static_cast<IntSetDelta*>(element.undoDelta);
    ASSERT_NE(reverse, nullptr);
    EXPECT_EQ(reverse->added, (Values{1}));
    EXPECT_EQ(reverse->removed, (Values{5}));

    Edit(&element, {7}, {});
    const std::vector<uint8_t> second = WriteWith(&element, KxOpElementRWContext::ePurposeUndo);
    EXPECT_EQ(CodeOf(second), 2u);
    EXPECT_EQ(element.values, (Values{2, 5, 7}));
    // The record holds the first step's reverse.
    IntSetElement reader;
    EXPECT_EQ(ReadWith(&reader, KxOpElementRWContext::ePurposeUndoReplay, second), 0);
    auto* carried = static_cast<IntSetDelta*>(reader.undoDelta);
    ASSERT_NE(carried, nullptr);
    EXPECT_EQ(carried->added, (Values{1}));
    EXPECT_EQ(carried->removed, (Values{5}));
    // Code 2 brings a delta without state, so the reader's values stay as they were.
    EXPECT_TRUE(reader.values.empty());
}

TEST_F(DeltaElements, WithoutAPendingDeltaTheStateTravels) {
    struct Case {
        const char* name;
        int32_t purpose;
        bool withOther;
        uint32_t code;
    };
    const Case cases[] = {
        {"normal edit, nothing to undo", KxOpElementRWContext::ePurposeUndo, false, 1},
        {"normal edit with an undo delta", KxOpElementRWContext::ePurposeUndo, true, 3},
        {"undo replay with a redo delta", KxOpElementRWContext::ePurposeUndoReplay, true, 3},
        {"redo replay", KxOpElementRWContext::ePurposeRedoReplay, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IntSetElement element;
        element.values = {3, 4};
        // The other slot depends on the purpose: an undo replay sends out the redo delta, the
        // other two cases send the undo delta.
        KxOpDelta** other =
            c.purpose == KxOpElementRWContext::ePurposeUndoReplay ? &element.redoDelta : &element.undoDelta;
        if (c.withOther) {
            auto* delta = new IntSetDelta;
            delta->added = {9};
            *other = delta;
        }
        const std::vector<uint8_t> bytes = WriteWith(&element, c.purpose);
        EXPECT_EQ(CodeOf(bytes), c.code);
        // Once the state travels, the other delta lives in the record only.
        EXPECT_EQ(*other, nullptr);

        IntSetElement back;
        EXPECT_EQ(ReadWith(&back, c.purpose, bytes), 0);
        EXPECT_EQ(back.values, (Values{3, 4}));
        // The purposes used here have the same numbers as the undo modes, so GetDelta finds the
        // slot that Read filled. For a normal edit that is the edit delta, although the delta was
        // written from the undo slot.
        EXPECT_EQ(back.GetDelta(c.purpose) != nullptr, c.withOther);
        if (c.withOther) {
            EXPECT_EQ(static_cast<IntSetDelta*>(back.GetDelta(c.purpose))->added, (Values{9}));
        }
    }
}

TEST_F(DeltaElements, DocumentsAndCopiesCarryTheFullStateAndDropDeltas) {
    for (int32_t purpose : {KxOpElementRWContext::ePurposeDocument, KxOpElementRWContext::ePurposeFileSet,
                            KxOpElementRWContext::ePurposeDuplicate}) {
        SCOPED_TRACE(purpose);
        IntSetElement element;
        element.values = {-4, 11};
        Edit(&element, {1}, {});
        const std::vector<uint8_t> bytes = WriteWith(&element, purpose);
        EXPECT_NE(element.editDelta, nullptr);  // the document form applies nothing
        EXPECT_EQ(element.values, (Values{-4, 11}));

        IntSetElement back;
        // These deltas would belong to a state that the read replaces, so they have to go.
        back.undoDelta = new IntSetDelta;
        back.notifyDelta = new IntSetDelta;
        EXPECT_EQ(ReadWith(&back, purpose, bytes), 0);
        EXPECT_EQ(back.values, (Values{-4, 11}));
        EXPECT_EQ(back.undoDelta, nullptr);
        EXPECT_EQ(back.notifyDelta, nullptr);
    }
}

// Every cut of every form leaves the element's stream in error and no delta behind.
TEST_F(DeltaElements, CutStreamsLeaveNoDelta) {
    // Purposes 1 to 3 write a code, the state and the other delta; 4 and 5 write the state alone.
    for (int32_t purpose = 1; purpose <= 5; ++purpose) {
        IntSetElement element;
        element.values = {1, 2, 3};
        auto* other = new IntSetDelta;
        other->added = {4, 5};
        other->removed = {6};
        (purpose == 2 ? element.redoDelta : element.undoDelta) = other;
        const std::vector<uint8_t> bytes = WriteWith(&element, purpose);
        // At most 4 bytes of the stream's own padding follow the last value.
        for (size_t cut = 0; cut + 8 <= bytes.size(); cut += 4) {
            SCOPED_TRACE(testing::Message() << "purpose " << purpose << " cut at " << cut);
            IntSetElement back;
            // Deltas present before the failed read must vanish too, not just the half-read one.
            back.undoDelta = new IntSetDelta;
            back.redoDelta = new IntSetDelta;
            const std::vector<uint8_t> part(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut));
            EXPECT_NE(ReadWith(&back, purpose, part), 0);
            EXPECT_EQ(back.editDelta, nullptr);
            EXPECT_EQ(back.undoDelta, nullptr);
            EXPECT_EQ(back.redoDelta, nullptr);
            EXPECT_EQ(back.notifyDelta, nullptr);
        }
    }
}

TEST_F(DeltaElements, TakeDeltaKeepsTheReverseForWatchers) {
    IntSetElement element;
    element.values = {1};
    EXPECT_FALSE(element.TakeDelta(1));
    Edit(&element, {2}, {});
    EXPECT_EQ(element.GetDelta(1), element.editDelta);
    // An unknown mode answers false and leaves the pending edit in place for the next call.
    EXPECT_FALSE(element.TakeDelta(4));
    EXPECT_TRUE(element.TakeDelta(1));
    EXPECT_EQ(element.values, (Values{1, 2}));
    EXPECT_EQ(element.editDelta, nullptr);
    auto* reverse = static_cast<IntSetDelta*>(element.notifyDelta);
    ASSERT_NE(reverse, nullptr);
    // Only 2 was really added, so the reverse removes 2 and leaves the 1 that was there before.
    EXPECT_EQ(reverse->removed, (Values{2}));

    element.undoDelta = new IntSetDelta;
    element.redoDelta = new IntSetDelta;
    EXPECT_EQ(element.GetLockDelta(1), element.undoDelta);
    EXPECT_EQ(element.GetLockDelta(3), element.undoDelta);
    EXPECT_EQ(element.GetLockDelta(2), element.redoDelta);
    EXPECT_EQ(element.GetLockDelta(0), nullptr);
    EXPECT_EQ(element.GetDelta(2), element.undoDelta);
    EXPECT_EQ(element.GetDelta(3), element.redoDelta);
    element.ClearNotifyDelta();
    EXPECT_EQ(element.notifyDelta, nullptr);
    EXPECT_NE(element.undoDelta, nullptr);
    element.ClearDeltas();
    EXPECT_EQ(element.undoDelta, nullptr);
    EXPECT_EQ(element.redoDelta, nullptr);
}

// Each delta and the element count the actions that reach them, and the counts must match what
// Write would put into the record for the same purpose.
TEST_F(DeltaElements, ModelActionsFollowWhatTheWriteCarries) {
    struct Case {
        const char* name;
        int32_t purpose;
        bool pending;
        int32_t otherActions;
        int32_t stateActions;
    };
    const Case cases[] = {
        {"edit with a pending delta: only the undo delta", 1, true, 1, 0},
        {"edit without one: undo delta and state", 1, false, 1, 1},
        {"undo replay with a pending delta: only the redo delta", 2, true, 1, 0},
        {"redo replay without one", 3, false, 1, 1},
        {"document: the state", 4, true, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IntSetElement element;
        auto* undo = new IntSetDelta;
        auto* redo = new IntSetDelta;
        element.undoDelta = undo;
        element.redoDelta = redo;
        if (c.pending && c.purpose == 1) element.NewEditDelta();
        if (!c.pending && c.purpose == 2) element.undoDelta = nullptr;
        // For a redo replay the pending slot is the redo delta, so it is freed and emptied to get
        // the state written.
        if (!c.pending && c.purpose == 3) {
            element.redoDelta = nullptr;
            delete redo;
            redo = nullptr;
        }
        KxUStreamBuffer buffer;
        KxUWriteStream stream(&buffer);
        KxOpElementWriteContext context(&stream, c.purpose, nullptr, nullptr, nullptr);
        // The action hands over the write context, and the element takes the purpose from there.
        KxOpModelAction action(nullptr, &context, nullptr);
        element.ApplyModelAction(action);
        const IntSetDelta* other = c.purpose == 2 ? redo : undo;
        EXPECT_EQ(other ? other->actions : 0, c.otherActions);
        EXPECT_EQ(element.stateActions, c.stateActions);
        if (!c.pending && c.purpose == 2) delete undo;
    }

    IntSetElement element;
    element.undoDelta = new IntSetDelta;
    element.NewEditDelta();
    KxOpModelAction filter(KxOpModelAction::eFilter);
    element.ApplyModelAction(filter);
    EXPECT_EQ(element.undoDelta, nullptr);
    EXPECT_EQ(element.editDelta, nullptr);
    // Filtering drops the deltas but still visits the state once.
    EXPECT_EQ(element.stateActions, 1);
}

}  // namespace delta_element_test
