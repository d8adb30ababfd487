/*
 * Checks where the dialog is placed as pure arithmetic, and that Run refuses to build a dialog
 * when no display is there.
 */
#include "win32/input_box.h"

#include <gtest/gtest.h>

namespace input_box_test {

TEST(KxOmWin32PlaceDialog, CentresOverTheOwnerOrTheWorkAreaAndStaysInside) {
    const KxOwRect work{0, 40, 1280, 984};
    struct Case {
        const char* name;
        bool hasOwner;
        KxOwRect owner;
        KxOwRect placed;
    };
    // The dialog is 300 by 100. Over the first owner x is 100 + (600 - 300) / 2 = 250; over the
    // work area y is 40 + (984 - 100) / 2 = 482. The last two cases are centred at x 1150 and y
    // -500 before they are moved inside.
    const Case cases[] = {
        {"over the owner", true, {100, 100, 600, 400}, {250, 250, 300, 100}},
        {"no visible owner: the work area", false, {}, {490, 482, 300, 100}},
        {"an owner past the right edge", true, {1100, 100, 400, 300}, {980, 200, 300, 100}},
        {"an owner above the work area", true, {0, -500, 300, 100}, {0, 40, 300, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KxOwRect r = KxOmWin32PlaceDialog(300, 100, c.hasOwner ? &c.owner : nullptr, work);
        EXPECT_EQ(r.x, c.placed.x);
        EXPECT_EQ(r.y, c.placed.y);
        EXPECT_EQ(r.width, 300);
        EXPECT_EQ(r.height, 100);
    }
    // Neither side fits, so the left and top edges of the work area win.
    const KxOwRect tooBig = KxOmWin32PlaceDialog(2000, 2000, nullptr, work);
    EXPECT_EQ(tooBig.x, 0);
    EXPECT_EQ(tooBig.y, 40);
}

TEST(KxOmWin32InputDlg, WithoutADisplayNoDialogIsMade) {
    const char xrc[] = "<resource/>";
    KxOmWin32InputDlg dialog;
    EXPECT_EQ(dialog.Run(reinterpret_cast<const uint8_t*>(xrc), sizeof xrc - 1, nullptr),
              KxOmWin32InputDlg::eNoTemplate);
}

}  // namespace input_box_test
