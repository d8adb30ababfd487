/*
 * Runs grids through whole documents: saves and reopens them, then draws them off screen and reads
 * back pixels. A test writes and opens a box document, puts a grid element into it under an edit
 * lock and, for the pixel tests, attaches a viewer with a fixed camera. The kernel's grid handler
 * draws the grid and answers which intersection the mouse is over. A hover or option change
 * reaches the pixels with the next frame, so tests change, paint and then read. Opening a document
 * replaces the kernel, which ends pointers to its elements and handler.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "formats/native/zor_testing.h"
#include "formats/scenes/zor_plugin_testing.h"
#include "kernel/auto_lock.h"
#include "kernel/kernel.h"
#include "kernel/kernel_ex.h"
#include "kernel/kernel_viewer_ex.h"
#include "testing/osmesa_viewer.h"
#include "tools/grid_element.h"
#include "tools/grid_element_testing.h"
#include "tools/grid_render_handler.h"
#include "viewer/navigator.h"

namespace grid_document_test {
namespace {

using zor_plugin_testing::Wide;

// Documents of the fixture's plug-ins opened into an extended kernel, whose grid handler draws
// them.
class GridDocument : public zor_plugin_testing::PluginFixture {
protected:
    void SetUp() override {
        PluginFixture::SetUp();
        // The base kernel starts before the extended one, and TearDown ends them in reverse order.
        KxOpKernel::Init();
        KxOpKernelEx::Init();
    }
    void TearDown() override {
        // The document's kernel goes first, while what SetUp started is still there for its
        // destructor.
        kernel.reset();
        KxOpKernelEx::Term();
        KxOpKernel::Term();
        PluginFixture::TearDown();
    }

    // A document of the red unit cube at the origin (and a blue one far below), opened.
    void OpenBoxes(const std::string& name) {
        zor_testing::Model model;
        model.colouredBoxes = true;
        const std::string path = m_temp.File(name);
        ASSERT_TRUE(zor_plugin_testing::WriteDocumentFile(path, model, {}));
        Open(Wide(path));
    }
    void Open(const std::u16string& path) {
        // The old kernel is destroyed before the new one is built; the assignment alone would keep
        // both alive during construction.
        kernel.reset();
        kernel = std::make_unique<KxOpKernelEx>(nullptr, false);
        ASSERT_LT(kernel->Open(path.c_str(), nullptr), 64u);
    }
    // Replaces the document's grids inside an edit lock on the grid class.
    void SetGrids(const KxOpGridElement& grids) {
        KxOpElementClass* record = KxOpGridElement::GetClass();
        // The lock lives to the end of the function, so the element is both fetched and filled
        // under it. GetElementForEdit needs the lock's registration.
        KxOpAutoLock lock = KxOpAutoLock::LockElementClass(record, kernel.get(), 0, nullptr);
        auto* element =
            static_cast<KxOpGridElement*>(kernel->GetElementForEdit(record->index, lock.GetRegistration()));
        // A failed assertion leaves just this helper, and the calling test goes on with the old
        // grids.
        ASSERT_NE(element, nullptr);
        element->CopyFrom(grids);
    }
    KxOpGridRenderHandler* Handler() { return kernel->GetGridRenderHandler(); }

    std::unique_ptr<KxOpKernelEx> kernel;
};

// Lines 1 (x = at) and A (y = 0) across the cubes' plane and one level at the elevation.
std::unique_ptr<KxOpGridElement> SmallGrid(double elevation, double at) {
    auto grids = std::make_unique<KxOpGridElement>();
    auto* system = new KxOpGridSystem;
    system->name.Assign(u"Grid");
    auto* one = new KxOpGridLine;
    one->name.Assign(u"1");
    // The two lines cross at (at, 0), the point the pixel tests aim the mouse at.
    one->AppendSegment(KxOpGridSegment::MakeLine({at, -2.5}, {at, 2.5}));
    system->AppendLine(one);
    auto* a = new KxOpGridLine;
    a->name.Assign(u"A");
    a->AppendSegment(KxOpGridSegment::MakeLine({-2.5, 0}, {2.5, 0}));
    system->AppendLine(a);
    system->AppendLevel(u"L1", elevation);
    grids->AppendSystem(system);
    return grids;
}

TEST_F(GridDocument, GridsSavedWithTheDocumentOpenAgainAsTheyWere) {
    OpenBoxes("boxes.zor");
    std::unique_ptr<KxOpGridElement> sample = grid_element_testing::SampleElement();
    SetGrids(*sample);
    const std::string saved = m_temp.File("saved.zor");
    ASSERT_TRUE(kernel->Save(Wide(saved).c_str(), nullptr));
    Open(Wide(saved));
    const KxOpGridElement* back = KxOpGridElement::Of(kernel.get());
    ASSERT_NE(back, nullptr);
    // The sample is held apart from the document, so it outlives the first kernel and can be
    // compared after reopening.
    EXPECT_EQ(grid_element_testing::Describe(*back), grid_element_testing::Describe(*sample));
    EXPECT_EQ(back->GetActiveIndex(), 1);
    EXPECT_EQ(back->GetRenderMode(), KxOpGridElementData::eAll);
    // The handler must show a system of the reopened element, not one from the kernel that is
    // gone.
    EXPECT_EQ(Handler()->GetActiveSystem(), back->KxUPtrArrayGetAt(1));
}

// One frame of a 64 by 64 view of the opened document, looking at it as the test sets the camera.
class GridPixels : public GridDocument {
protected:
    void View(int32_t projection, double height) {
        viewer = std::make_unique<KxTestOSMesaHost<KxOpKernelViewerEx>>(64, 64, kernel.get());
        kernel->SetPrimaryViewer(viewer.get());
        KxNvCamera& camera = viewer->navigator->viewPoint.camera;
        camera.projection = projection;
        // The camera looks straight down from z = 10, so near and far take in z from 9 to -20 and
        // the grid plane faces the view.
        camera.position = {0, 0, 10};
        camera.rotation = {0, 0, 0, 1};
        camera.height = height;
        camera.near = 1;
        camera.far = 30;
    }
    void TearDown() override {
        // The kernel lets go of the viewer before the viewer is destroyed, and the viewer goes
        // before the kernel it was given. The check covers a test that ended before a kernel was
        // made.
        if (kernel) kernel->SetPrimaryViewer(nullptr);
        viewer.reset();
        GridDocument::TearDown();
    }
    void Frame() {
        viewer->RequestRedraw(2);
        viewer->Paint(0);
    }
    KxLVec3f Window(const KxLVec3f& p) {
        KxLVec3f s{0, 0, 0};
        EXPECT_TRUE(viewer->WorldToWindow(p, &s, true, false));
        return s;
    }
    // Whether a pixel within two of (x, y) has the colour.
    bool ColourNear(int x, int y, const uint8_t (&rgb)[3]) {
        // The colour must match exactly, while the 5 by 5 search absorbs the cut of window
        // coordinates to whole pixels.
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                uint8_t rgba[4] = {};
                viewer->ColourAt(x + dx, y + dy, rgba);
                if (rgba[0] == rgb[0] && rgba[1] == rgb[1] && rgba[2] == rgb[2]) return true;
            }
        return false;
    }
    int Brightness(int x, int y) {
        uint8_t rgba[4] = {};
        viewer->ColourAt(x, y, rgba);
        return rgba[0] + rgba[1] + rgba[2];
    }

    std::unique_ptr<KxTestOSMesaHost<KxOpKernelViewerEx>> viewer;
};

TEST_F(GridPixels, APlanViewShowsTheGridInTheBelowColourAndTheHoveredIntersection) {
    OpenBoxes("plan.zor");
    SetGrids(*SmallGrid(0.6, 1));
    View(eKxNvOrthographic, 6);
    Frame();
    // The eye at z = 10 is above the level at 0.6, so that level counts as the one below and is
    // drawn in the below colour.
    ASSERT_EQ(Handler()->GetLevelBelow(), Handler()->GetActiveSystem()->GetLevel(0));
    const uint8_t green[3] = {0, 255, 0};
    // Line A over the background and over the cube, line 1 beside the cube.
    for (const KxLVec3f& p : {KxLVec3f{-2, 0, 0.6}, KxLVec3f{0.2, 0, 0.6}, KxLVec3f{1, 1.5, 0.6}}) {
        const KxLVec3f s = Window(p);
        EXPECT_TRUE(ColourNear(int(s.x), int(s.y), green)) << p.x << ", " << p.y;
    }
    const KxLVec3f cross = Window({1, 0, 0.6});
    const int labelX = int(cross.x) + 10, labelY = int(cross.y) + 10;
    // The brightness is read before the mouse moves, because the label box covers this pixel only
    // in the frame after it.
    const int before = Brightness(labelX, labelY);
    EXPECT_EQ(viewer->OnMouseMove(0, int32_t(cross.x), int32_t(cross.y), 0), 0);
    KxLVec3f hovered;
    ASSERT_TRUE(Handler()->GetHoveredIntersection(&hovered));
    EXPECT_EQ(hovered.x, 1);
    Frame();
    EXPECT_LT(Brightness(labelX, labelY), before) << "the label box darkens the view";
    // The circle of radius 5 about the intersection, off both lines.
    EXPECT_TRUE(ColourNear(int(cross.x) - 4, int(cross.y) + 3, green));
}

TEST_F(GridPixels, AnIntersectionBehindTheModelIsHoveredOnlyWithXray) {
    OpenBoxes("wall.zor");
    SetGrids(*SmallGrid(-0.7, 0.2));
    View(eKxNvPerspective, 0.6);
    for (bool xray : {false, true}) {
        SCOPED_TRACE(xray);
        KxOpSetGridXray(xray);
        // The handler reloads its options before the frame, so that the frame and the mouse move
        // after it both follow the new setting.
        Handler()->ReloadOptions();
        Frame();
        // A level must be found first; without one, the missing hover in the pass without xray
        // would prove nothing about the cube.
        ASSERT_NE(Handler()->GetLevelBelow(), nullptr);
        // The cube's top, nearer to the eye, stands over the intersection.
        const KxLVec3f behind = Window({0.2, 0, -0.7});
        EXPECT_EQ(viewer->OnMouseMove(0, int32_t(behind.x), int32_t(behind.y), 0), 0);
        KxLVec3f at;
        // Grid, camera and mouse target are the same in both passes, so the option alone decides
        // whether the covered intersection is reported.
        EXPECT_EQ(Handler()->GetHoveredIntersection(&at), xray);
    }
}

}  // namespace
}  // namespace grid_document_test
