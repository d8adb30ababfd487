// Real drags between two windows of the test: a source window that offers formats in its order, and
// a target window whose owner accepts formats in its own.
#include "win32/drag_source.h"

#include <gtest/gtest.h>
#include <wx/dataobj.h>
#include <wx/dnd.h>
#include <wx/frame.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "testing/gui_dialog.h"
#include "testing/gui_pump.h"
#include "testing/runtime_scope.h"
#include "win32/drag_drop_data.h"
#include "win32/drag_drop_testing.h"
#include "win32/nav_wnd.h"
#include "win32/select_tool.h"
#include "win32/win32_kernel_ex.h"

// Last: Xlib's macros.
#include "testing/x_drag_script.h"

namespace drag_source_x11_gui_test {

namespace {

constexpr int kBound = 20000;

struct Offer {
    wxDataFormat format;
    std::string bytes;
};

// A source window beside a target window in one frame; a left press in the source drags what the
// test offers.
class DropTargetWindow : public ::testing::Test {
protected:
    void SetUp() override {
        KxOmWin32DragDropData::Init();
        frame = new wxFrame(nullptr, wxID_ANY, "drag", wxPoint(40, 40), wxSize(600, 300));
        source = new wxWindow(frame, wxID_ANY, wxPoint(0, 0), wxSize(250, 250));
        target = new wxWindow(frame, wxID_ANY, wxPoint(320, 0), wxSize(250, 250));
        source->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent&) {
            wxDataObjectComposite data;
            for (const Offer& offer : offers) {
                auto* part = new wxCustomDataObject(offer.format);
                part->SetData(offer.bytes.size(), offer.bytes.data());
                data.Add(part);
            }
            wxDropSource drag(data, source);
            ++drags;
            drag.DoDragDrop(wxDrag_AllowMove);
            ++dragsEnded;
        });
        frame->Show();
        ASSERT_TRUE(KxTestWaitFor("the windows on the screen",
                                  [this] { return source->IsShownOnScreen() && target->IsShownOnScreen(); }));
        KxTestSettle();
    }
    void TearDown() override {
        frame->Destroy();
        KxTestWaitFor("the frame destroyed", [this] { return !wxTopLevelWindows.Find(frame); });
        KxTestWaitFor("no window left shown", [] { return !KxTestAnyWindowShown(); });
        KxOmWin32DragDropData::Term();
    }
    // A press in the source, a drag to the target's centre and a release once the target has
    // evaluated the drag there; false when a step did not come in time.
    bool DragAcross(KxTestDropOwner& owner) {
        const wxPoint from = source->ClientToScreen(wxPoint(125, 125));
        const wxPoint to = target->ClientToScreen(wxPoint(125, 125));
        const int before = dragsEnded, evaluated = owner.evaluations;
        KxTestDragScript script;
        script.MoveTo(from.x, from.y);
        script.Button(true);
        script.WaitFor([&] { return drags > before; });
        script.MoveTo(to.x, to.y);
        script.WaitFor([&] { return owner.evaluations > evaluated + 1; });
        script.Button(false);
        script.Start(kBound);
        const bool ended =
            KxTestWaitFor("the drag ended", [&] { return script.Finished() && dragsEnded > before; });
        EXPECT_FALSE(script.TimedOut()) << "waiting at step " << script.StoppedAt();
        return ended && !script.TimedOut() && KxTestSettle();
    }

    wxFrame* frame = nullptr;
    wxWindow* source = nullptr;
    wxWindow* target = nullptr;
    std::vector<Offer> offers;
    int drags = 0;
    int dragsEnded = 0;
};

}  // namespace

// The owner's order decides among the formats the source offers; what drops is the bytes of that
// format with the effect of the keys (none held: move). Bytes of the built-in format other than
// its 8 are no drop, and neither is data the owner refuses.
TEST_F(DropTargetWindow, TheFirstOfTheOwnersFormatsTheSourceOffersDropsUnlessItsDataIsRefused) {
    const wxDataFormat a("application/x-kx-test-a"), b("application/x-kx-test-b");
    const wxDataFormat builtIn = *KxOmWin32DragDropData::GetFormat();
    KxTestDropOwner owner({a, b, builtIn});
    owner.Register(target);
    EXPECT_EQ(owner.GetRegisteredWindow(), target);
    EXPECT_EQ(owner.countQuestions, 1) << "the formats asked once, when first needed";
    const std::string eight("\x01\x02\x03\x04\x00\x00\x00\x00", 8);
    struct Case {
        const char* name;
        std::vector<Offer> offers;
        bool refuse;
        const char* format;  // the drop's format; null: no drop
        std::string bytes;
    };
    const Case cases[] = {
        {"b then a offered: the owner's first",
         {{b, "bee"}, {a, "ay"}},
         false,
         "application/x-kx-test-a",
         "ay"},
        {"b alone", {{b, "bee"}}, false, "application/x-kx-test-b", "bee"},
        {"the built-in format's 8 bytes", {{builtIn, eight}}, false, "Quarlo.BuiltInData.1", eight},
        {"the built-in format with 4 bytes", {{builtIn, "four"}}, false, nullptr, ""},
        {"data the owner refuses", {{a, "ay"}}, true, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        offers = c.offers;
        owner.drops.clear();
        owner.inspectData = c.refuse ? 1 : 0;
        owner.accept = !c.refuse;
        const int inspected = owner.inspections;
        ASSERT_TRUE(DragAcross(owner));
        if (!c.format) {
            EXPECT_TRUE(owner.drops.empty());
        } else {
            ASSERT_EQ(owner.drops.size(), 1u);
            EXPECT_EQ(owner.drops[0].format, c.format);
            EXPECT_EQ(owner.drops[0].bytes, c.bytes);
            EXPECT_EQ(owner.drops[0].effect, eKxOmEffectMove);
        }
        EXPECT_EQ(owner.inspections - inspected, c.refuse ? 1 : 0);
        EXPECT_EQ(owner.GetChosenIndex(), -1) << "nothing kept after the drop";
        EXPECT_FALSE(owner.IsEntering());
    }
    EXPECT_EQ(owner.countQuestions, 1);
}

// The target leaves its window with the owner, and an owner outlives a window that went first.
TEST_F(DropTargetWindow, TheTargetLeavesTheWindowWithItsOwner) {
    {
        KxTestDropOwner owner({wxDataFormat("application/x-kx-test-a")});
        owner.Register(target);
        EXPECT_NE(target->GetDropTarget(), nullptr);
    }
    EXPECT_EQ(target->GetDropTarget(), nullptr);
    KxTestDropOwner none({});
    none.Register(target);
    EXPECT_EQ(target->GetDropTarget(), nullptr) << "no formats, no target";
    KxTestDropOwner owner({wxDataFormat("application/x-kx-test-a")});
    auto* gone = new wxWindow(frame, wxID_ANY, wxPoint(0, 260), wxSize(20, 20));
    owner.Register(gone);
    gone->Destroy();
    EXPECT_EQ(owner.GetRegisteredWindow(), nullptr);
}

// The select tool's source, armed as a press on an object arms it (left button, Shift with flag 1),
// starts one drag per press once the pointer leaves the drag rectangle of the press point (the
// toolkit's setting, which needs the display).
TEST(KxOmWin32SelectTool, ItsDragSourceStartsOneDragPerPressBeyondTheDragRectangle) {
    KxTestRuntimeScope runtime;
    KxOmWin32KernelEx::Init();
    {
        KxOmWin32KernelEx document(nullptr, false);
        document.CreateStandardTools();
        auto* select = dynamic_cast<KxOmWin32SelectTool*>(document.GetSelectTool());
        ASSERT_NE(select, nullptr);
        const int32_t dx = KxOmWin32DragThresholdX(), dy = KxOmWin32DragThresholdY();
        EXPECT_FALSE(select->ShouldStartDrag(eMouseKeyLeft, 100 + 3 * dx, 100)) << "not armed";
        select->Arm(eMouseKeyLeft | eMouseKeyShift, 100, 100);
        struct Case {
            const char* name;
            uint64_t keys;
            int32_t x, y;
            bool starts;
        };
        const Case cases[] = {
            {"the right button only", eMouseKeyRight, 100 + dx, 100, false},
            {"within the threshold", eMouseKeyLeft, 100 + dx - 1, 100 + dy - 1, false},
            {"the first move beyond", eMouseKeyLeft | eMouseKeyShift, 100, 100 + dy, true},
            {"the next one", eMouseKeyLeft, 100 + 2 * dx, 100, false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(select->ShouldStartDrag(c.keys, c.x, c.y), c.starts);
        }
        select->Arm(eMouseKeyLeft, 100, 100);
        EXPECT_TRUE(select->ShouldStartDrag(eMouseKeyLeft, 100 - dx, 100)) << "armed again at the next press";
        document.ReleaseTools();
    }
    KxOmWin32KernelEx::Term();
}

}  // namespace drag_source_x11_gui_test
