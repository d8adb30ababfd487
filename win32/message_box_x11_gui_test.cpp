/*
 * Drives real message boxes on a display and checks the answers, labels, icon and title they give.
 * Each case first sets up a watcher for the next modal dialog and then calls the hook, which
 * blocks until the watcher has clicked or closed the box. What the watcher saw is kept in locals
 * and compared after the hook returns.
 */
#include "win32/message_box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/gui_dialog.h"
#include "testing/runtime_scope.h"

namespace message_box_x11_gui_test {

// The hook is the engine's: its texts go through the runtime's strings.
TEST(KxOwMessageBoxHook, EveryButtonOfEverySetGivesItsAnswer) {
    KxTestRuntimeScope runtime;
    struct Case {
        int32_t set;
        std::vector<std::string> buttons;  // as the box shows them
        std::vector<int32_t> answers;      // of each button in that order
    };
    const Case cases[] = {
        {0, {"abort", "retry", "ignore"}, {2, 8, 5}},
        {1, {"cancel", "try again", "continue"}, {3, 3, 4}},
        {2, {"ok"}, {7}},
        {3, {"ok", "cancel"}, {7, 3}},
        {4, {"retry", "cancel"}, {8, 3}},
        {5, {"yes", "no"}, {10, 6}},
        {6, {"yes", "no", "cancel"}, {10, 6, 3}},
        {9, {"ok"}, {7}},
    };
    for (const Case& c : cases) {
        for (size_t i = 0; i < c.buttons.size(); ++i) {
            SCOPED_TRACE("set " + std::to_string(c.set) + ", " + c.buttons[i]);
            std::vector<std::string> shown;
            bool clicked = false;
            // The watcher has to exist before the hook is called, because the call does not return
            // while the box is open.
            KxTestOnNextModal watch([&](const KxTestDialog& dialog) {
                shown = dialog.ButtonLabels();
                clicked = dialog.Click(c.buttons[i]);
                // A missing label would leave the box open and the test hanging; closing it lets
                // the hook return and the check on clicked fail.
                if (!clicked) dialog.Close();
            });
            EXPECT_EQ(KxOwMessageBoxHook(u"Go on?", c.set, 0, 0), c.answers[i]);
            EXPECT_TRUE(watch.Acted());
            EXPECT_TRUE(clicked);
            std::vector<std::string> expected = c.buttons;
            std::vector<std::string> sortedShown = shown;
            // Both lists are sorted because the order on screen is the dialog's own choice; the
            // labels and their number are what must match.
            std::sort(expected.begin(), expected.end());
            std::sort(sortedShown.begin(), sortedShown.end());
            EXPECT_EQ(sortedShown, expected);
        }
    }
}

TEST(KxOwMessageBoxHook, AClosedBoxAnswersCancelAndTheIconFollowsTheKind) {
    KxTestRuntimeScope runtime;
    struct Case {
        int32_t set;
        int32_t icon;
        int32_t messageType;  // GTK's, for the sets of wx's message dialog; -1 for the own dialog
    };
    // GTK numbers its types info 0, warning 1, question 2, error 3 and other 4, so icon 4 on set 2
    // expects 3 and icon 0 on set 6 expects 4.
    const Case cases[] = {{2, 4, 3}, {2, 1, 0}, {5, 2, 2}, {3, 3, 1}, {6, 0, 4}, {0, 4, -1}, {4, 3, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE("set " + std::to_string(c.set) + ", icon " + std::to_string(c.icon));
        // Neither -2 nor the title below is an expected value, so a watcher that never ran cannot
        // pass.
        int32_t type = -2;
        std::string title = "<none>";
        KxTestOnNextModal watch([&](const KxTestDialog& dialog) {
            type = dialog.MessageType();
            title = dialog.Title();
            dialog.Close();
        });
        EXPECT_EQ(KxOwMessageBoxHook(u"Closed", c.set, c.icon, 0), 3);
        EXPECT_TRUE(watch.Acted());
        EXPECT_EQ(type, c.messageType);
        EXPECT_EQ(title, "");
    }
}

}  // namespace message_box_x11_gui_test
