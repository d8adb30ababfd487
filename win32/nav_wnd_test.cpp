/*
 * Checks the translation functions alone, with plain numbers and wx state objects, so neither a
 * window nor a running event loop is needed. The tables spell out expected bits and codes as
 * literals instead of using the enums, so a changed enum value makes a test fail.
 */
#include "win32/nav_wnd.h"

#include <gtest/gtest.h>
#include <wx/defs.h>
#include <wx/mousestate.h>

namespace nav_wnd_test {

TEST(KxOmNavWndTranslation, MouseStateGivesTheWindowKeyBits) {
    struct Case {
        const char* name;
        // A pointer to the setter lets one loop press each key or button by itself.
        void (wxMouseState::*set)(bool);
        uint32_t bit;
    };
    const Case cases[] = {
        {"left", &wxMouseState::SetLeftDown, 0x1},      {"right", &wxMouseState::SetRightDown, 0x2},
        {"shift", &wxMouseState::SetShiftDown, 0x4},    {"control", &wxMouseState::SetRawControlDown, 0x8},
        {"middle", &wxMouseState::SetMiddleDown, 0x10}, {"aux1", &wxMouseState::SetAux1Down, 0x20},
        {"aux2", &wxMouseState::SetAux2Down, 0x40},
    };
    uint32_t all = 0;
    // Collects all the keys over the loop, to show that the bits combine without disturbing each
    // other; the sum ends at 0x7f.
    wxMouseState every;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wxMouseState state;
        (state.*c.set)(true);
        EXPECT_EQ(KxOmMouseKeyState(state), c.bit);
        (every.*c.set)(true);
        all |= c.bit;
    }
    EXPECT_EQ(KxOmMouseKeyState(every), all);
    EXPECT_EQ(KxOmMouseKeyState(wxMouseState()), 0u);
}

TEST(KxOmNavWndTranslation, PointerModifiersButtonsAndPositions) {
    struct Case {
        uint32_t keyState;
        bool doubleClick;
        uint32_t modifiers;
        uint32_t button;
    };
    // The mixed rows show the rules: 0x3 has left and right down and reports left, 0x9 with a
    // double click gives 4 + 8 = 12, and 0x2c has modifiers but no button.
    const Case cases[] = {
        {0x0, false, 0, 0},  {0x1, false, 0, 1},  {0x10, false, 0, 2}, {0x2, false, 0, 3},
        {0x3, false, 0, 1},  {0x12, false, 0, 2}, {0x5, false, 1, 1},  {0x9, true, 12, 1},
        {0x20, false, 2, 0}, {0x2c, false, 7, 0}, {0x40, false, 0, 0}, {0x2, true, 8, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyState);
        EXPECT_EQ(KxOmPointerModifiers(c.keyState, c.doubleClick), c.modifiers);
        EXPECT_EQ(KxOmPointerButton(c.keyState), c.button);
    }
    // The right button released while the left stays down.
    EXPECT_EQ(KxOmReleasedButton(0x3, 0x1), 3u);
    // Left goes up while middle stays down; the bit still held must not be reported.
    EXPECT_EQ(KxOmReleasedButton(0x11, 0x10), 1u);
    EXPECT_EQ(KxOmReleasedButton(0x1, 0x1), 0u);
    EXPECT_EQ(KxOmFlipY(0, 600), 599);
    EXPECT_EQ(KxOmFlipY(599, 600), 0);
    // Positions outside the window, and a window without height, are flipped by the same formula
    // and not clamped.
    EXPECT_EQ(KxOmFlipY(700, 600), -101);
    EXPECT_EQ(KxOmFlipY(5, 0), -6);
    EXPECT_DOUBLE_EQ(KxOmWheelDelta(120), 1.0 / 18.0);
    EXPECT_DOUBLE_EQ(KxOmWheelDelta(-240), -2.0 / 18.0);
    // An eighth of a notch must survive as a fraction.
    EXPECT_DOUBLE_EQ(KxOmWheelDelta(15), 15 / 2160.0);
    EXPECT_EQ(KxOmKeyModifiers(true, false), 1u);
    EXPECT_EQ(KxOmKeyModifiers(false, true), 4u);
    EXPECT_EQ(KxOmKeyModifiers(true, true), 5u);
}

TEST(KxOmNavWndTranslation, WxKeyCodesBecomeTheEnginesKeyCodes) {
    struct Case {
        int32_t wx;
        uint32_t engine;
    };
    // Ranges are tested at their ends, such as '0' and '9' or F1 and F12. F13 lies just past its
    // range and, like the other keys in the last rows, must give 0.
    const Case cases[] = {
        {WXK_BACK, 8},
        {WXK_TAB, 9},
        {WXK_RETURN, 13},
        {WXK_NUMPAD_ENTER, 13},
        {WXK_SHIFT, 16},
        {WXK_CONTROL, 17},
        {WXK_ESCAPE, 27},
        {WXK_SPACE, 32},
        {WXK_PAGEUP, 33},
        {WXK_PAGEDOWN, 34},
        {WXK_END, 35},
        {WXK_HOME, 36},
        {WXK_LEFT, 37},
        {WXK_UP, 38},
        {WXK_RIGHT, 39},
        {WXK_DOWN, 40},
        {WXK_INSERT, 45},
        {WXK_DELETE, 46},
        {'0', 48},
        {'9', 57},
        {'A', 65},
        {'c', 67},
        {'Z', 90},
        {WXK_NUMPAD0, 96},
        {WXK_NUMPAD9, 105},
        {WXK_NUMPAD_ADD, 107},
        {WXK_NUMPAD_SUBTRACT, 109},
        {WXK_F1, 112},
        {WXK_F12, 123},
        {'=', 187},
        {'+', 187},
        {'-', 189},
        {WXK_F13, 0},
        {WXK_NUMPAD_MULTIPLY, 0},
        {'/', 0},
        {WXK_NONE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wx);
        EXPECT_EQ(KxOmVirtualKeyOf(c.wx), c.engine);
    }
}

}  // namespace nav_wnd_test
