#pragma once
// The program in process on the sample plant, for the tests of its panes: the fixture that starts
// it with the sample on its command line, its view's viewer and the objects' centres.
#include <gtest/gtest.h>

#include <cstdint>

#include "app/app_testing.h"
#include "app/doc_manager.h"
#include "app/main_frame.h"
#include "app/quarlo_doc.h"
#include "app/quarlo_view.h"
#include "app/usage_server_testing.h"
#include "math/box.h"
#include "math/vector.h"
#include "scene/instance_link.h"
#include "testing/gui_pump.h"
#include "testing/runtime_scope.h"

namespace sample_app_testing {

// The centre of the box of the link's shapes.
inline KxLVec3f CentreOf(KxOaInstanceLink* link) {
    KxLBox3f box;
    KxOaLinkComputeBoundingBox(link, &box, 0);
    return {(box.min.x + box.max.x) / 2, (box.min.y + box.max.y) / 2, (box.min.z + box.max.z) / 2};
}

inline KxOwViewer* ViewerOf(QuarloDoc* document) {
    auto* view = document ? dynamic_cast<QuarloView*>(document->GetFirstView()) : nullptr;
    return view ? view->GetViewer() : nullptr;
}

// A click on the toolbar's tool as its owner hears it; false when nobody handled it.
inline bool ToolCommand(wxWindow* toolBar, int id) {
    wxCommandEvent command(wxEVT_MENU, id);
    command.SetEventObject(toolBar);
    return toolBar->GetEventHandler()->ProcessEvent(command);
}

// The program started on the sample; the test fails at once when the plant does not load.
class SampleAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        app->SetArguments({"Quarlo", KX_SAMPLE_DOCUMENT});
        ASSERT_TRUE(app->OnInit());
        frame = QuarloMainFrame::Get();
        ASSERT_NE(frame, nullptr);
        document = dynamic_cast<QuarloDoc*>(app->GetDocManager()->GetCurrentDocument());
        ASSERT_NE(document, nullptr);
        ASSERT_TRUE(
            KxTestWaitFor("the plant loaded", [&] { return document->GetModelRootLink(0) != nullptr; }));
    }
    void TearDown() override { EXPECT_TRUE(app.CloseFrameAndExit()); }

    // The frame's pane of the window id once it is on the screen and laid out; null, the test
    // failing, otherwise.
    template <typename Pane>
    Pane* PaneOnScreen(int32_t id) {
        auto* pane = dynamic_cast<Pane*>(wxWindow::FindWindowById(id, frame));
        EXPECT_NE(pane, nullptr);
        const auto shown = [&] { return pane && pane->IsShownOnScreen() && pane->GetClientSize().y > 50; };
        return pane && KxTestWaitFor("the pane on the screen", shown) ? pane : nullptr;
    }

    KxTestRuntimeScope runtime;
    app_testing::UsageServer usage;
    app_testing::Environment environment;
    app_testing::ScopedApp app;
    QuarloMainFrame* frame = nullptr;
    QuarloDoc* document = nullptr;
};

}  // namespace sample_app_testing
