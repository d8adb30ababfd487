/*
 * Drives direct navigation input against a test navigator whose drag and wheel drivers log their
 * calls. The fixture binds those drivers and gives the input a window whose size a test can
 * change. Events go in as pixels and flags; the checks read the global call log, the navigator's
 * state and the cursor returned.
 */
#include "kernel/nav_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/input_testing.h"
#include "viewer/nav_testing.h"

namespace nav_input_test {

namespace {

// Direct input over a window whose size the test sets.
class SizedInput : public KxOpNavDirectInput {
public:
    using KxOpNavDirectInput::KxOpNavDirectInput;
    void GetViewportSize(int32_t* w, int32_t* h) override {
        *w = width;
        *h = height;
    }
    // The sides differ so that a wrong divisor shows: pixel (50, 25) becomes 0.25 on both axes
    // when x is divided by 200 and y by 100.
    int32_t width = 200;
    int32_t height = 100;
};

constexpr int32_t kExamineIndex = 2;

// The navigator is declared before the input that is built from it and before the two drivers
// bound to it.
class DirectInput : public ::testing::Test {
protected:
    DirectInput() : t(602), input(t.nav) {
        // The log is global and outlives a test, so each one starts by emptying it.
        g_kxTestDriverCalls.clear();
        // Left alone and Control+Left go to the recording drag, the wheel to the recording wheel.
        t.nav->Bind(kExamineIndex, KxNvNavDriver::eButton, 0, 1, &mouse);
        t.nav->Bind(kExamineIndex, KxNvNavDriver::eButton, KxNvNavDriver::eControl, 1, &mouse);
        t.nav->Bind(kExamineIndex, KxNvNavDriver::eWheel, 0, 0, &wheel);
    }
    // The drivers are destroyed before the navigator, being declared after it, so their bindings
    // are taken back first and it keeps no pointer to them.
    ~DirectInput() override {
        t.nav->Bind(kExamineIndex, KxNvNavDriver::eButton, 0, 1, nullptr);
        t.nav->Bind(kExamineIndex, KxNvNavDriver::eButton, KxNvNavDriver::eControl, 1, nullptr);
        t.nav->Bind(kExamineIndex, KxNvNavDriver::eWheel, 0, 0, nullptr);
    }
    // Reduces the log to the names of the calls, in order, so a whole sequence compares in one
    // check.
    std::vector<std::string> Whats() const {
        std::vector<std::string> out;
        for (const KxOpTestDriverCall& c : g_kxTestDriverCalls) out.push_back(c.what);
        return out;
    }

    KxNvTestNavigator t;
    KxOpRecordingMouseDriver mouse;
    KxOpRecordingWheelDriver wheel;
    SizedInput input;
};

}  // namespace

TEST_F(DirectInput, PositionsArriveAsFractionsOfTheViewport) {
    EXPECT_EQ(input.OnMouseWheel(0, 100, 50, 0, 0.25, 0), 1);
    ASSERT_EQ(g_kxTestDriverCalls.size(), 1u);
    EXPECT_EQ(g_kxTestDriverCalls[0].what, "wheel");
    EXPECT_EQ(g_kxTestDriverCalls[0].position.x, 0.5);
    EXPECT_EQ(g_kxTestDriverCalls[0].position.y, 0.5);
    EXPECT_EQ(g_kxTestDriverCalls[0].delta, 0.25);
    EXPECT_EQ(input.OnButtonDown(0, 1, 50, 25, 0), 1);
    EXPECT_TRUE(input.IsButtonHeld());
    EXPECT_EQ(input.OnMouseDrag(0, 1, 150, 75, 0), 1);
    EXPECT_EQ(input.OnButtonUp(0, 1, 150, 75, 0), 1);
    EXPECT_FALSE(input.IsButtonHeld());
    EXPECT_EQ(Whats(), (std::vector<std::string>{"wheel", "down", "drag", "up"}));
    // Entry 0 is the wheel, so 1 is the press (50 / 200 = 0.25) and 2 the drag (75 / 100 = 0.75).
    EXPECT_EQ(g_kxTestDriverCalls[1].position.x, 0.25);
    EXPECT_EQ(g_kxTestDriverCalls[2].position.y, 0.75);
    // A plain move only forgets the held button; nothing reaches the navigator.
    input.OnButtonDown(0, 1, 0, 0, 0);
    g_kxTestDriverCalls.clear();
    EXPECT_EQ(input.OnMouseMove(0, 10, 10, 0), 1);
    EXPECT_FALSE(input.IsButtonHeld());
    EXPECT_TRUE(g_kxTestDriverCalls.empty());
    EXPECT_EQ(input.OnModifierDown(1, 0), 1);
    EXPECT_EQ(input.WasInputSeen(), 1);
}

TEST_F(DirectInput, PointerControlReachesTheNavigatorAsControl) {
    // Pairs of input flags and expected modifiers: 4 alone becomes 2, 5 becomes 3, 6 carries both
    // forms of Control and stays 2, and 8 is dropped.
    const struct {
        uint32_t flags;
        uint32_t modifiers;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {4, 2}, {5, 3}, {6, 2}, {8, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(KxOpNavDirectInput::NavigatorModifiers(c.flags), c.modifiers);
    }
    input.OnButtonDown(KxOpInputEnum::ePointerControl, 1, 10, 10, 0);
    // Shows the folded value arriving through a real press and not just from the static helper.
    EXPECT_EQ(t.nav->modifiers, KxNvNavDriver::eControl);
    EXPECT_EQ(Whats(), (std::vector<std::string>{"down"})) << "Control+Left is bound to the recording drag";
}

TEST_F(DirectInput, AZeroSideTakesNoPressDragOrWheelButAReleaseStillEndsTheDrag) {
    // Pressed at the centre, so the navigator's last position is (0.5, 0.5), the value the release
    // must fall back to.
    input.OnButtonDown(0, 1, 100, 50, 0);
    EXPECT_EQ(t.nav->state, KxNvNavDriver::eHeld);
    // Either side being zero is enough to block the position.
    for (const auto& size : {std::pair{0, 100}, std::pair{200, 0}}) {
        input.width = size.first;
        input.height = size.second;
        g_kxTestDriverCalls.clear();
        EXPECT_EQ(input.OnMouseDrag(0, 1, 10, 10, 0), 1);
        EXPECT_EQ(input.OnMouseWheel(0, 10, 10, 0, 1.0, 0), 1);
        EXPECT_EQ(input.OnButtonDown(0, 1, 10, 10, 0), 1);
        // The press counts as held although the navigator never saw it.
        EXPECT_TRUE(input.IsButtonHeld());
        EXPECT_TRUE(g_kxTestDriverCalls.empty()) << "nothing infinite reaches the navigator";
    }
    // The window is still 200 by 0 here, so pixel (10, 10) cannot be used for the release.
    EXPECT_EQ(input.OnButtonUp(0, 1, 10, 10, 0), 1);
    EXPECT_FALSE(input.IsButtonHeld());
    ASSERT_EQ(Whats(), (std::vector<std::string>{"up"}));
    EXPECT_EQ(g_kxTestDriverCalls[0].position.x, 0.5) << "the drag ends where it was last";
    EXPECT_EQ(g_kxTestDriverCalls[0].position.y, 0.5);
    EXPECT_EQ(t.nav->state, KxNvNavDriver::eIdle);
}

TEST_F(DirectInput, TheCursorFollowsTheKindOfTheDriverALeftPressWouldStart) {
    // Indexed by motion kind, 0 to 18, with the expected cursor number as the value; the last
    // entry expects the default cursor, 11.
    const int32_t expected[] = {5, 5, 16, 5, 2, 8, 2, 7, 15, 6, 4, 5, 5, 2, 3, 6, 9, 12, 11};
    for (int32_t kind = 0; kind < int32_t(std::size(expected)); ++kind) {
        SCOPED_TRACE(kind);
        // This driver is the one bound to a plain left press, so changing its kind changes what
        // GetCursor looks up.
        mouse.motionKind = kind;
        EXPECT_EQ(input.GetCursor(0), expected[kind]);
    }
    // Shift+Control+Left has no binding under the examine tool.
    EXPECT_EQ(input.GetCursor(KxOpInputEnum::eShift | KxOpInputEnum::ePointerControl), 17);
    mouse.motionKind = 10;
    // A zero width swallows the next press: the button is held but no driver becomes active, which
    // gives the stop cursor, 17.
    input.width = 0;
    input.OnButtonDown(0, 1, 0, 0, 0);
    EXPECT_EQ(input.GetCursor(0), 17) << "while a button is held without a drag";
    input.width = 200;
    input.OnButtonUp(0, 1, 0, 0, 0);
    input.OnButtonDown(0, 1, 0, 0, 0);
    // Kind 10 was set above, and the table gives it cursor 4.
    EXPECT_EQ(input.GetCursor(0), 4) << "the running drag's own kind";
    input.OnButtonUp(0, 1, 0, 0, 0);
    // Tool 0 is not a navigation tool, so the driver bindings are not consulted at all.
    t.nav->viewPoint.tool = 0;
    EXPECT_EQ(input.GetCursor(0), 11);
}

}  // namespace nav_input_test
