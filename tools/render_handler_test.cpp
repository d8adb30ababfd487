#include "tools/render_handler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "math/box.h"
#include "testing/recording_graphics.h"
#include "testing/runtime_scope.h"

namespace render_handler_test {

namespace {

// A handler that records each call, by name, into the graphics' call log, so that the order
// against PushMatrix and PopMatrix shows.
class Recorder : public KxOpRenderHandler {
public:
    Recorder(const char* name, KxTestRecordingGraphics* graphics) : m_name(name), m_graphics(graphics) {}
    bool AcceptsMode(int32_t mode) override {
        return mode != refusedMode && KxOpRenderHandler::AcceptsMode(mode);
    }
    void BeginFrame(KxOpKernelToolViewer*) override { Log("begin"); }
    void GetBounds(KxOpKernelToolViewer*, KxLBox3f* out) override {
        Log("bounds");
        *out = box;
    }
    void DrawInScene(KxOpKernelToolViewer*) override { Log("scene"); }
    void DrawSceneEnd(KxOpKernelToolViewer*) override { Log("sceneEnd"); }
    uint32_t GetOverlayNeeds(KxOpKernelToolViewer*) override {
        Log("needs");
        return needs;
    }
    void DrawOverlays(KxOpKernelToolViewer*) override { Log("overlays"); }
    void DrawPassEnd(KxOpKernelToolViewer*) override { Log("passEnd"); }
    void DrawLate(KxOpKernelToolViewer*) override { Log("late"); }
    void DrawFinal(KxOpKernelToolViewer*) override { Log("final"); }
    bool GetNavigationFlags(KxOpKernelToolViewer*, uint32_t* flags) override {
        Log("nav");
        if (navigation) *flags = navigationFlags;
        return navigation;
    }

    KxLBox3f box = {{1, 1, 1}, {0, 0, 0}};
    uint32_t needs = 0;
    int32_t refusedMode = -1;
    bool navigation = false;
    uint32_t navigationFlags = 0;

private:
    void Log(const char* what) { m_graphics->calls.push_back(m_name + "." + what); }
    std::string m_name;
    KxTestRecordingGraphics* m_graphics;
};

using Calls = std::vector<std::string>;

}  // namespace

TEST(KxOpRenderHandlerList, PassesRunLastFirstEachInItsOwnMatrixScopeTheRestInOrder) {
    KxTestRuntimeScope runtime;
    KxTestRecordingGraphics graphics;
    Recorder a("A", &graphics), b("B", &graphics), off("Off", &graphics), refusing("R", &graphics);
    KxOpRenderHandlerList list;
    list.Add(&a);
    list.Add(&off);
    list.Add(&b);
    list.Add(&refusing);
    list.Add(&a);
    EXPECT_EQ(list.GetLength(), 4) << "a handler joins once";
    off.enabled = false;
    refusing.refusedMode = 2;

    list.DrawInScene(nullptr, 2, &graphics);
    EXPECT_EQ(graphics.calls,
              (Calls{"PushMatrix()", "B.scene", "PopMatrix()", "PushMatrix()", "A.scene", "PopMatrix()"}));
    for (auto pass : {&KxOpRenderHandlerList::DrawSceneEnd, &KxOpRenderHandlerList::DrawOverlays,
                      &KxOpRenderHandlerList::DrawPassEnd}) {
        graphics.Clear();
        (list.*pass)(nullptr, 2, &graphics);
        ASSERT_EQ(graphics.calls.size(), 6u);
        EXPECT_EQ(graphics.calls[1].substr(0, 2), "B.");
        EXPECT_EQ(graphics.calls[4].substr(0, 2), "A.");
        EXPECT_EQ(graphics.Count("PushMatrix"), 2);
        EXPECT_EQ(graphics.Count("PopMatrix"), 2);
    }
    graphics.Clear();
    list.BeginFrame(nullptr, 2);
    list.DrawLate(nullptr, 2);
    list.DrawFinal(nullptr, 2);
    EXPECT_EQ(graphics.calls, (Calls{"A.begin", "B.begin", "A.late", "B.late", "A.final", "B.final"}));

    a.needs = 0x2;
    b.needs = 0x4;
    refusing.needs = 0x10;
    off.needs = 0x20;
    EXPECT_EQ(list.GetOverlayNeeds(nullptr, 2), 0x6u);

    a.box = {{0, 0, 0}, {1, 1, 1}};
    b.box = {{-2, 0.5, 0}, {0, 3, 0.5}};
    off.box = {{-9, -9, -9}, {9, 9, 9}};
    KxLBox3f bounds;
    list.GetBounds(nullptr, 2, &bounds);
    EXPECT_EQ(bounds.min.x, -2);
    EXPECT_EQ(bounds.min.y, 0);
    EXPECT_EQ(bounds.max.y, 3);
    EXPECT_EQ(bounds.max.z, 1);
    a.box = b.box = {{1, 1, 1}, {0, 0, 0}};
    list.GetBounds(nullptr, 2, &bounds);
    EXPECT_TRUE(KxLBox3fIsEmpty(&bounds));

    uint32_t flags = 99;
    EXPECT_FALSE(list.GetNavigationFlags(nullptr, 2, &flags));
    EXPECT_EQ(flags, 99u);
    b.navigation = true;
    b.navigationFlags = 3;
    EXPECT_TRUE(list.GetNavigationFlags(nullptr, 2, &flags));
    EXPECT_EQ(flags, 3u);

    for (const std::string& call : graphics.calls) {
        EXPECT_EQ(call.rfind("Off.", 0), std::string::npos) << call;
        EXPECT_EQ(call.rfind("R.", 0), std::string::npos) << call;
    }
    // In a mode it accepts the refusing handler counts.
    EXPECT_EQ(list.GetOverlayNeeds(nullptr, 0), 0x16u);
    list.Remove(&b);
    list.Remove(&b);
    EXPECT_EQ(list.GetLength(), 3);
}

TEST(KxOpRenderHandler, TheComponentCountsItsStartsAndTheBaseRefusesModeFive) {
    KxOpRenderHandler::Init();
    KxOpRenderHandler::Init();
    EXPECT_EQ(KxOpRenderHandler::IsInitialised(), 2);
    KxOpRenderHandler::Term();
    KxOpRenderHandler::Term();
    EXPECT_EQ(KxOpRenderHandler::IsInitialised(), 0);
    KxOpRenderHandler base;
    EXPECT_TRUE(base.AcceptsMode(4));
    EXPECT_FALSE(base.AcceptsMode(5));
}

}  // namespace render_handler_test
