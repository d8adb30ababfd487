/*
 * Checks on a live X display that realising a child panel yields an X window while its frame stays
 * unmapped, and that a null window yields 0.
 */
#include "win32/window_x11.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include "testing/gui_pump.h"

namespace window_x11_gui_test {

TEST(KxOwRealiseWindow, GivesAnXWindowToAPanelOfAFrameNeverShown) {
    // Without a display KxOwRealiseWindow answers 0 for every window, so the checks below need
    // one.
    ASSERT_TRUE(KxOwHasDisplay());
    auto* frame = new wxFrame(nullptr, wxID_ANY, "unshown");
    auto* panel = new wxPanel(frame);
    EXPECT_NE(KxOwRealiseWindow(panel), 0u);
    EXPECT_FALSE(frame->IsShownOnScreen());
    EXPECT_FALSE(gtk_widget_get_mapped(frame->GetHandle()));
    EXPECT_GT(KxOwScreenPixelsPerInchY(), 0);
    frame->Destroy();
    // wx deletes a destroyed top-level window at its next idle time.
    KxTestWaitFor("the frame deleted", [frame] { return !wxTopLevelWindows.Find(frame); });
}

TEST(KxOwRealiseWindow, AnswersZeroWithoutAWindow) {
    EXPECT_EQ(KxOwRealiseWindow(nullptr), 0u);
}

}  // namespace window_x11_gui_test
