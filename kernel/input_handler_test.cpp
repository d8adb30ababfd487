/*
 * Checks the cursor names, the dispatch rules of the handler vector and the counted component.
 * Recording handlers write each offered call into one shared log, and the tests compare that log
 * with the expected order, so they see who was asked as well as what came back. Two tests change
 * the vector from inside a button-down callback, which reaches it through a global pointer, to
 * check when removals take effect.
 */
#include "kernel/input_handler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/input_testing.h"
#include "runtime/component.h"

namespace input_handler_test {

namespace {

using Calls = std::vector<std::string>;

// The callbacks are plain function pointers and can't capture the fixture, so a test that uses the
// vector inside one sets this first.
KxOpInputHandlerVector* g_vector = nullptr;

// Holds the log, the handlers and the vector under test, with the component up for the length of
// each test.
class HandlerVector : public ::testing::Test {
protected:
    HandlerVector() { KxOpInputHandler::Init(); }
    ~HandlerVector() override { KxOpInputHandler::Term(); }

    KxOpRecordingHandler* Add(const char* name) {
        // The vector takes raw pointers. Each handler is allocated on its own, so its address
        // stays good when this list grows.
        handlers.push_back(std::make_unique<KxOpRecordingHandler>(name, &log));
        vector.PushBack(handlers.back().get());
        return handlers.back().get();
    }

    // The order of the members matters: they are destroyed from last to first, so the vector goes
    // before the handlers it points to, and the handlers before the log they write to.
    KxOpTestInputLog log;
    std::vector<std::unique_ptr<KxOpRecordingHandler>> handlers;
    KxOpInputHandlerVector vector;
};

}  // namespace

// The rows take in both ends of the table and the first id beyond each end, and 10 to 12 surround
// the one name without the common prefix.
TEST(KxOpInputEnum, CursorNamesAreTheHostsNamesByIdAndNoneForTheNonCursors) {
    const struct {
        int32_t id;
        const char* name;
    } cases[] = {{0, nullptr},
                 {1, nullptr},
                 {2, "Core_eCURSOR_WALK"},
                 {10, "Core_eCURSOR_FOCUS"},
                 {11, "default"},
                 {12, "Core_eCURSOR_ZOOM_BOX"},
                 {17, "Core_eCURSOR_STOP"},
                 {29, "Core_eCURSOR_ZONE_DRAG_LINE"},
                 {30, nullptr},
                 {-1, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const char* name = KxOpInputEnum::GetCursorName(c.id);
        if (!c.name)
            EXPECT_EQ(name, nullptr);
        else
            EXPECT_STREQ(name, c.name);
    }
}

TEST_F(HandlerVector, TheFirstConsumerEndsTheWalkAndRefusedModesAreSkipped) {
    KxOpRecordingHandler* a = Add("a");
    KxOpRecordingHandler* b = Add("b");
    KxOpRecordingHandler* c = Add("c");
    // a refuses mode 3 on top of the base rule, and b consumes, so c must stay out of the log
    // until b is told to stop consuming.
    a->refusedMode = 3;
    b->consume = true;
    EXPECT_EQ(vector.DispatchButtonDown(nullptr, 0, 0, 1, 5, 5, 0), 1);
    EXPECT_EQ(log.calls, (Calls{"a.down", "b.down"}));
    log.Clear();
    EXPECT_EQ(vector.DispatchKeyDown(nullptr, 3, 0, 65, 0), 1);
    EXPECT_EQ(log.calls, (Calls{"b.key"})) << "a refuses mode 3";
    log.Clear();
    // Mode 5 is refused by every handler that keeps the base test.
    EXPECT_EQ(vector.DispatchMouseWheel(nullptr, 5, 0, 1, 1, 0, 1.0, 0), 0);
    EXPECT_TRUE(log.calls.empty());
    b->consume = false;
    c->consume = true;
    // With c now the consumer, the walk passes a and b and still answers 1 from the last handler.
    EXPECT_EQ(vector.DispatchModifierUp(nullptr, 0, 1, 0), 1);
    EXPECT_EQ(log.calls, (Calls{"a.modup", "b.modup", "c.modup"}));
    log.Clear();
    c->consume = false;
    // Nobody consumes, so all three are asked and the result is 0.
    EXPECT_EQ(vector.DispatchMouseMove(nullptr, 0, 0, 1, 1, 0), 0);
    EXPECT_EQ(log.calls, (Calls{"a.move", "b.move", "c.move"}));
}

TEST_F(HandlerVector, AnswersOfTheQuestionsAreTheFirstNonZeroOnes) {
    KxOpRecordingHandler* a = Add("a");
    KxOpRecordingHandler* b = Add("b");
    KxOpRecordingHandler* c = Add("c");
    b->cursor = 13;
    c->cursor = 20;
    // a answers 0 and b answers 13, so c with its 20 is never reached.
    EXPECT_EQ(vector.DispatchCursor(nullptr, 0, 0), 13);
    EXPECT_EQ(log.calls, (Calls{"a.cursor", "b.cursor"})) << "a handler answering 0 passes the question on";
    b->cursor = 0;
    c->cursor = 0;
    EXPECT_EQ(vector.DispatchCursor(nullptr, 0, 0), 0);
    c->consume = true;
    // Only c consumes, so a and b answer 0 and c gives 41 + 1 = 42; the next query gives 1 + 2 + 3
    // = 6.
    EXPECT_EQ(vector.DispatchQueryValue(nullptr, 0, 41), 42);
    EXPECT_EQ(vector.DispatchQueryValue3(nullptr, 0, 1, 2, 3), 6);
    KxUString text;
    KxOpInputHandler* giver = nullptr;
    EXPECT_EQ(vector.FindTooltip(nullptr, 0, 3, 4, &text, &giver), c);
    EXPECT_EQ(giver, c);
    EXPECT_EQ(std::u16string(text.GetData()), u"tip");
    // Null is allowed for the last argument when the caller doesn't want to know which handler
    // answered.
    EXPECT_EQ(vector.FindTooltip(nullptr, 0, 3, 4, &text, nullptr), c);

    // Busy and notices ignore the view mode; a notice reaches every handler.
    a->refusedMode = 2;
    a->busy = true;
    EXPECT_TRUE(vector.AnyBusy(nullptr));
    a->busy = false;
    EXPECT_FALSE(vector.AnyBusy(nullptr));
    log.Clear();
    a->consume = true;
    // a answers true at once, yet b and c must appear in the log: a notice isn't ended by an
    // answer.
    EXPECT_TRUE(vector.BroadcastNotice(nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(log.calls, (Calls{"a.notice", "b.notice", "c.notice"}));
    a->consume = c->consume = false;
    EXPECT_FALSE(vector.BroadcastNotice(nullptr, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(HandlerVector, AHandlerDeletingItselfDuringADispatchLeavesTheOthersCalledOnce) {
    Add("a");
    // b and c belong to the test's callback: b removes and destroys c and then itself inside its
    // own call, so a walk that still reached either would touch freed memory.
    auto* b = new KxOpRecordingHandler("b", &log);
    auto* c = new KxOpRecordingHandler("c", &log);
    vector.PushBack(b);
    vector.PushBack(c);
    Add("d");
    // The callback gets only its own handler, so c travels in the data field.
    b->data = c;
    b->onButtonDown = [](KxOpRecordingHandler* self) {
        auto* other = static_cast<KxOpRecordingHandler*>(self->data);
        // Each handler leaves the vector before it is deleted. The walk is running, so both
        // removals only empty their slots.
        g_vector->Remove(other);
        delete other;
        g_vector->Remove(self);
        delete self;
    };
    g_vector = &vector;
    // The slots go from a, b, c, d to a, null, null, d while b is being called; b's recorded
    // answer is still 0, so the walk skips the gap and reaches d.
    EXPECT_EQ(vector.DispatchButtonDown(nullptr, 0, 0, 1, 0, 0, 0), 0);
    EXPECT_EQ(log.calls, (Calls{"a.down", "b.down", "d.down"}));
    EXPECT_EQ(vector.GetLength(), 2) << "the gaps close when the walk ends";
    EXPECT_EQ(vector[0], handlers[0].get());
    EXPECT_EQ(vector[1], handlers[1].get());
    EXPECT_EQ(vector.GetDispatchDepth(), 0);
    log.Clear();
    EXPECT_EQ(vector.DispatchButtonUp(nullptr, 0, 0, 1, 0, 0, 0), 0);
    EXPECT_EQ(log.calls, (Calls{"a.up", "d.up"}));
    // Outside a walk a removal is immediate; a handler not in the vector changes nothing.
    vector.Remove(handlers[0].get());
    vector.Remove(handlers[0].get());
    EXPECT_EQ(vector.GetLength(), 1);
}

// While a handles the button, the inner walk raises the depth to 2 and brings it back to 1. Remove
// therefore still finds a walk running and empties the slot, the length stays 2, b gets its button
// event, and the end of the outer walk brings the length to 1.
TEST_F(HandlerVector, ARemovalInANestedDispatchWaitsForTheOutermostWalk) {
    KxOpRecordingHandler* a = Add("a");
    Add("b");
    g_vector = &vector;
    a->onButtonDown = [](KxOpRecordingHandler* self) {
        KxOpInputHandlerVector* v = g_vector;
        self->onButtonDown = nullptr;
        v->DispatchMouseMove(nullptr, 0, 0, 0, 0, 0);
        v->Remove(self);
        EXPECT_EQ(v->GetLength(), 2) << "still walking";
    };
    vector.DispatchButtonDown(nullptr, 0, 0, 1, 0, 0, 0);
    EXPECT_EQ(log.calls, (Calls{"a.down", "a.move", "b.move", "b.down"}));
    EXPECT_EQ(vector.GetLength(), 1);
}

// Two Init calls count to 2 and two Term calls bring it back to 0, which holds only if nothing
// else has the component up when the test starts.
TEST(KxOpInputHandler, TheComponentIsCountedAndTheBaseConsumesNothing) {
    KxOpInputHandler::Init();
    KxOpInputHandler::Init();
    EXPECT_EQ(KxOpInputHandler::IsInitialised(), 2);
    KxOpInputHandler base;
    EXPECT_TRUE(base.AcceptsMode(0));
    EXPECT_FALSE(base.AcceptsMode(5));
    EXPECT_EQ(base.OnButtonDown(nullptr, 0, 1, 0, 0, 0), 0);
    EXPECT_EQ(base.GetCursor(nullptr, 0), 0);
    KxOpInputHandler::Term();
    KxOpInputHandler::Term();
    EXPECT_EQ(KxOpInputHandler::IsInitialised(), 0);
}

}  // namespace input_handler_test
