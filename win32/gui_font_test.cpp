/*
 * Checks the pieces the GUI font is made from, each called directly: the height arithmetic, the
 * reading of a size text and the exact family match. The last test runs the whole creator without
 * a display and expects the same two log messages from each call.
 */
#include "win32/gui_font.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "runtime/sys_error.h"
#include "testing/log_capture.h"
#include "testing/runtime_scope.h"

namespace gui_font_test {

TEST(KxOmWin32GuiFont, HeightIsPointsAtThePixelsPerInchOverMinus72) {
    struct Case {
        int32_t ppi;
        double points;
        int32_t height;
    };
    // 96 * 8 = 768, and 768 / -72 is -10.67, cut towards zero to -10; 144 * 10.5 = 1512 divides
    // evenly to -21.
    const Case cases[] = {
        {96, 8.0, -10}, {96, 9.0, -12}, {120, 8.0, -13}, {144, 10.5, -21}, {96, 1000.0, -1333}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.points);
        EXPECT_EQ(KxOmWin32FontHeight(c.ppi, c.points), c.height);
    }
}

TEST(KxOmWin32GuiFont, PointTextsThatAreNoSizeKeepEightPoints) {
    KxTestRuntimeScope runtime;
    struct Case {
        const char16_t* text;
        double points;
    };
    // The range is open at 0 and closed at 1000, so "1000" counts and "1000.5" does not; "12pt"
    // shows that the whole text must be a number.
    const Case cases[] = {
        {nullptr, 8.0},  {u"", 8.0},       {u"*", 8.0},    {u"9", 9.0},   {u"10.5", 10.5},
        {u"1000", 1000}, {u"1000.5", 8.0}, {u"0", 8.0},    {u"-3", 8.0},  {u"nan", 8.0},
        {u"inf", 8.0},   {u"1e308", 8.0},  {u"12pt", 8.0}, {u"abc", 8.0}, {u"9,5", 8.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text))
                            : "null");
        EXPECT_EQ(KxOmWin32FontPoints(c.text), c.points);
    }
}

TEST(KxOmWin32GuiFont, FamiliesMatchOnlyAsListed) {
    KxTestRuntimeScope runtime;
    EXPECT_TRUE(KxOmWin32IsFamilyInstalled(u"DejaVu Sans"));
    EXPECT_FALSE(KxOmWin32IsFamilyInstalled(u"DejaVu"));
    EXPECT_FALSE(KxOmWin32IsFamilyInstalled(u"No Such Family Anywhere"));
    EXPECT_FALSE(KxOmWin32IsFamilyInstalled(u""));
    EXPECT_FALSE(KxOmWin32IsFamilyInstalled(nullptr));
    EXPECT_FALSE(KxOmWin32IsFamilyInstalled(std::u16string(100000, u'\xD800').c_str()));
    // The embedded null ends the text, so the family asked for is "Deja".
    EXPECT_FALSE(KxOmWin32IsFamilyInstalled(u"Deja\u0000Vu"));
}

TEST(KxOmWin32GuiFont, WithoutADisplayTheFontStaysUnsetAndTheNextCallTriesAgain) {
    KxTestRuntimeScope runtime;
    KxUSysError::ClearLog();
    KxOmWin32LocaleCreator();
    KxOmWin32LocaleCreator();
    const std::string log = KxTestLogText();
    EXPECT_EQ(KxOmWin32GuiFont::GetNormal(), nullptr);
    const std::string line =
        "KxOmWin32LocaleCreator: Finding GUI font...\n"
        "KxOmWin32LocaleCreator: Failed to create compatible device context";
    // The second message ends without a newline, so the texts of the two calls join directly.
    EXPECT_EQ(log, line + line);
}

}  // namespace gui_font_test
