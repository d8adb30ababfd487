// The first frames of an opened document: the fixture's red and blue cubes written to a native
// document, opened by the kernel and drawn by the OSMesa test viewer; then navigation, picking and
// projection over what was drawn.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "formats/native/zor_testing.h"
#include "formats/scenes/zor_plugin_testing.h"
#include "graphics/geometry/geom_ref.h"
#include "graphics/opengl/opengl_graphics.h"
#include "kernel/kernel.h"
#include "kernel/kernel_module.h"
#include "kernel/scratch_geom_page_file.h"
#include "runtime/resource.h"
#include "scene/core_shape.h"
#include "scene/partition.h"
#include "storage/file_url.h"
#include "testing/marker_cube.h"
#include "testing/osmesa_viewer.h"
#include "testing/temp_dir.h"
#include "viewer/navigator.h"

namespace viewer_document_test {

namespace {

using zor_plugin_testing::Wide;

constexpr int kSize = 200;
const uint8_t kRed[3] = {255, 0, 0};
const uint8_t kBlue[3] = {0, 0, 255};
const uint8_t kBackground[3] = {0, 0, 0};

struct Rect {
    int x0 = kSize, y0 = kSize, x1 = -1, y1 = -1;  // inclusive pixel bounds
};

class ViewerDocument : public ::testing::Test {
protected:
    ViewerDocument() : m_plugins(m_dir.Path()) {
        KxUResource::Init();
        KxOpKernelModule::RegisterDefaultTexts();
        KxOpKernel::Init();
        kernel = std::make_unique<KxOpKernel>(nullptr);
    }
    ~ViewerDocument() override {
        viewer.reset();
        kernel.reset();
        KxOpKernel::Term();
        KxUResource::Term();
    }

    void SetUp() override {
        zor_testing::Model model;
        model.colouredBoxes = true;
        const std::string path = m_dir.File("boxes.zor");
        ASSERT_TRUE(zor_plugin_testing::WriteDocumentFile(path, model, {}));
        ASSERT_LT(kernel->Open(Wide(path).c_str(), nullptr), 64u);
        ASSERT_NE(kernel->GetRootPartition(), nullptr);
        viewer = std::make_unique<KxTestOSMesaViewer>(kSize, kSize);
        viewer->AttachGraphics(0, viewer->GetGraphics());
        viewer->SetScene(kernel->GetRootPartition());
        viewer->navigator->SetDefaultBindings(38, 40, 37, 39);
        viewer->LookUnlit({0, 0, 10.5}, 0.1);
        // A budget no loaded machine spends: every frame is presented once, at its end.
        viewer->renderTraversal.frameBudget = 1000;
    }

    void PaintOnce() {
        viewer->RequestRedraw(2);
        viewer->Paint(0);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }

    static bool Near(const uint8_t rgba[4], const uint8_t rgb[3], int tolerance) {
        for (int i = 0; i < 3; ++i)
            if (std::abs(int(rgba[i]) - int(rgb[i])) > tolerance) return false;
        return true;
    }
    bool PixelIs(int x, int y, const uint8_t rgb[3]) const {
        uint8_t rgba[4];
        viewer->ColourAt(x, y, rgba);
        return Near(rgba, rgb, 3);
    }
    // The pixels within 3 of red: their bounding rectangle.
    Rect RedRegion() const {
        const KxTestPixelRect p = KxTestColourRegion(*viewer, kRed, 3);
        return {p.x0, p.y0, p.x1, p.y1};
    }
    // The red cube's eight corners through WorldToWindow of the current camera: their bounds in
    // window coordinates.
    void ProjectedCube(double* x0, double* y0, double* x1, double* y1) {
        ASSERT_TRUE(KxTestProjectedMarkerCube(viewer.get(), x0, y0, x1, y1));
    }
    // The red region covers the projected cube, cut by the window, to within a pixel.
    void ExpectRedMatchesProjection() {
        double x0, y0, x1, y1;
        ProjectedCube(&x0, &y0, &x1, &y1);
        x0 = std::max(x0, 0.0), y0 = std::max(y0, 0.0);
        x1 = std::min(x1, double(kSize)), y1 = std::min(y1, double(kSize));
        const Rect r = RedRegion();
        ASSERT_GE(r.x1, r.x0) << "nothing red";
        EXPECT_NEAR(r.x0, x0, 1.0);
        EXPECT_NEAR(r.y0, y0, 1.0);
        EXPECT_NEAR(r.x1 + 1, x1, 1.0);
        EXPECT_NEAR(r.y1 + 1, y1, 1.0);
    }

    KxTestTempDir m_dir;
    zor_testing::Components m_components;
    zor_plugin_testing::Plugins m_plugins;
    std::unique_ptr<KxOpKernel> kernel;
    std::unique_ptr<KxTestOSMesaViewer> viewer;
};

}  // namespace

TEST_F(ViewerDocument, TheFirstFrameShowsTheRedAndTheBlueCubeAtTheirDepths) {
    viewer->Paint(0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    uint8_t rgba[4];
    viewer->ColourAt(100, 100, rgba);
    EXPECT_TRUE(PixelIs(100, 100, kRed)) << int(rgba[0]) << " " << int(rgba[1]) << " " << int(rgba[2]);
    viewer->ColourAt(175, 100, rgba);
    EXPECT_TRUE(PixelIs(175, 100, kBlue)) << int(rgba[0]) << " " << int(rgba[1]) << " " << int(rgba[2]);
    EXPECT_TRUE(PixelIs(10, 10, kBackground));
    EXPECT_NEAR(viewer->CountPixelsNear(kRed, 3), 10000, 100);
    // The faces at 10 and 19 before the eye, between the planes at 1 and 100.
    EXPECT_NEAR(viewer->DepthAt(100, 100), 0.909091, 1e-4);
    EXPECT_NEAR(viewer->DepthAt(175, 100), 0.956938, 1e-4);
    EXPECT_EQ(viewer->DepthAt(10, 10), 1.0f);
    EXPECT_EQ(viewer->pendingRedraw, 0u);
    EXPECT_EQ(viewer->presents, (std::vector<int32_t>{2}));
    EXPECT_EQ(viewer->GetShapesDrawn(), 2u);
    ExpectRedMatchesProjection();
}

TEST_F(ViewerDocument, WheelOrbitAndPanMoveThePictureWithTheCamera) {
    PaintOnce();
    // Automatic near and far around what is seen: the red face at 10, the blue back at 21.
    KxNvViewPoint fitted = viewer->navigator->viewPoint;
    viewer->navigator->SetNearClip(0, 0.0);
    viewer->navigator->SetFarClip(0, 0.0);
    KxOaViewer::FitNearFar(viewer->navigator, &fitted, viewer.get());
    EXPECT_LE(fitted.camera.near, 10.0);
    EXPECT_GT(fitted.camera.near, 9.0);
    EXPECT_GE(fitted.camera.far, 21.0);
    EXPECT_LT(fitted.camera.far, 22.0);
    viewer->navigator->SetNearClip(2, 1.0);
    viewer->navigator->SetFarClip(2, 100.0);

    KxNvNavigator* nav = viewer->navigator;
    nav->Wheel(0, {0.5, 0.5}, 0, 0.25, 0.0);
    EXPECT_NEAR(nav->viewPoint.camera.position.z, 0.5 + 10.0 * std::pow(2.0, -0.5), 1e-6);
    PaintOnce();
    EXPECT_NEAR(viewer->CountPixelsNear(kRed, 3), 20000, 600);
    ExpectRedMatchesProjection();

    const KxLVec3f before = nav->viewPoint.camera.GetViewDir();
    nav->ButtonDown(0, 1, {0.5, 0.5}, 0.0);
    nav->Move(0, 1, {0.75, 0.5}, 0.1);
    nav->ButtonUp(0, 1, {0.75, 0.5}, 0.2);
    const KxLVec3f after = nav->viewPoint.camera.GetViewDir();
    EXPECT_LT(KxLVec3fDot(&before, &after), 0.9) << "the drag turned the view";
    PaintOnce();
    ExpectRedMatchesProjection();

    const KxLVec3f eye = nav->viewPoint.camera.position;
    nav->ButtonDown(KxNvNavDriver::eControl, 1, {0.5, 0.5}, 1.0);
    nav->Move(KxNvNavDriver::eControl, 1, {0.55, 0.45}, 1.1);
    nav->ButtonUp(KxNvNavDriver::eControl, 1, {0.55, 0.45}, 1.2);
    const KxLVec3f moved = nav->viewPoint.camera.position;
    EXPECT_GT(std::fabs(moved.x - eye.x) + std::fabs(moved.y - eye.y) + std::fabs(moved.z - eye.z), 0.01);
    PaintOnce();
    ExpectRedMatchesProjection();
}

TEST_F(ViewerDocument, PicksAndProjectionsMeetTheDrawnCubes) {
    PaintOnce();
    const KxLBox2f centre = {{0.5, 0.5}, {0.5, 0.5}};
    KxLVec3f hit = {9, 9, 9};
    KxOcShape* red = viewer->PickNearest(centre, false, &hit, 0, 0);
    ASSERT_NE(red, nullptr);
    EXPECT_NEAR(hit.z, 0.5, 1e-6);
    EXPECT_NEAR(hit.x, 0.0, 0.01);
    EXPECT_NEAR(hit.y, 0.0, 0.01);
    KxLBox3f bounds;
    static_cast<KxOaCoreShape*>(red)->GetBounds(&bounds);
    EXPECT_NEAR(bounds.max.z, 0.5, 1e-6);
    // A zero aperture still picks within the length epsilon of the pixel centre.
    EXPECT_EQ(viewer->PickAtPixel(99.5, 99.5, 0.0, false, nullptr, 0, 0), red);
    // An empty rectangle picks at its corner pixel: (175, 100) shows the blue cube.
    KxOcShape* blue = viewer->PickNearest({{0.875, 0.5}, {0.875, 0.5}}, false, &hit, 0, 0);
    ASSERT_NE(blue, nullptr);
    EXPECT_NE(blue, red);
    EXPECT_NEAR(hit.z, -8.5, 1e-6);
    EXPECT_EQ(viewer->PickNearest({{0.02, 0.02}, {0.02, 0.02}}, false, &hit, 0, 0), nullptr);

    KxUVoidPtrVector results;
    // A traversal would clear the counters.
    viewer->pickTraversal.cullTests = 12345;
    EXPECT_FALSE(viewer->PickRect(&results, nullptr, {{0.3, 0.3}, {0.3, 0.7}}, 0, false));
    EXPECT_EQ(viewer->pickTraversal.cullTests, 12345u) << "no traversal for an empty rectangle";
    ASSERT_TRUE(viewer->PickRect(&results, nullptr, {{0, 0}, {1, 1}}, 0, false));
    EXPECT_EQ(results.GetLength(), 2);

    KxLVec3f window;
    ASSERT_TRUE(viewer->WorldToWindow({0, 0, 0.5}, &window, true, false));
    EXPECT_NEAR(window.x, 100.0, 0.5);
    EXPECT_NEAR(window.y, 100.0, 0.5);
    EXPECT_NEAR(window.z, 0.909091, 1e-4);
    KxLVec3f ground;
    ASSERT_TRUE(viewer->PixelToWorld(100, 100, &ground));
    EXPECT_NEAR(ground.z, 0.0, 1e-9);
    EXPECT_NEAR(ground.x, 0.0, 0.01);
    EXPECT_NEAR(ground.y, 0.0, 0.01);
    // The probe's depth is measured from the near plane: 9 to the red face, plus the near 1.
    EXPECT_NEAR(KxOaViewer::PickDistance(viewer->navigator, 0, {{0.49, 0.49}, {0.51, 0.51}}, viewer.get()),
                10.0, 1e-6);
    EXPECT_EQ(KxOaViewer::PickDistance(viewer->navigator, 1, {{0.49, 0.49}, {0.51, 0.51}}, viewer.get()),
              -1.0);
    // One pixel at the red face is a hundredth of a unit.
    EXPECT_NEAR(viewer->PixelSizeAt({0, 0, 0.5}, 1.0), 0.01, 1e-6);
}

// Both cubes' geometry moved to a scratch page file, written out by its page-out and read back
// for the next frame: the same picture.
TEST_F(ViewerDocument, GeometryPagedOutToAScratchFileComesBackForTheSamePicture) {
    KxUFileURL::Init();
    KxOpZavUtils::Init();
    PaintOnce();
    const std::vector<uint8_t> before = viewer->ReadImage();
    KxLVec3f hit;
    KxOcShape* picked[2] = {viewer->PickNearest({{0.5, 0.5}, {0.5, 0.5}}, false, &hit, 0, 0),
                            viewer->PickNearest({{0.875, 0.5}, {0.875, 0.5}}, false, &hit, 0, 0)};
    auto* pageFile = new KxOpScratchGeomPageFile;
    pageFile->AddReference();
    std::vector<KxOglGeomRef*> references;
    for (KxOcShape* shape : picked) {
        ASSERT_NE(shape, nullptr);
        KxOglGeomRef* reference = static_cast<KxOaCoreShape*>(shape)->geometryRef;
        ASSERT_NE(reference->GetGeometry(0), nullptr);
        // The document's page of it is forgotten: only the scratch file can bring it back.
        reference->DropPageCopy();
        reference->SetPageSource(nullptr);
        pageFile->OnReferenceRead(reference);
        references.push_back(reference);
    }
    ASSERT_EQ(pageFile->GetPendingCount(), 2);
    EXPECT_EQ(pageFile->GetPageOut()->PageOut(0, 0, 0, 7, nullptr), 1);
    for (KxOglGeomRef* reference : references) {
        EXPECT_EQ(reference->PeekGeometry(), nullptr);
        EXPECT_NE(reference->GetPageIndex(), 0u);
        EXPECT_EQ(reference->GetPageFile(), pageFile);
    }
    EXPECT_EQ(pageFile->GetPageCount(), 2);
    PaintOnce();
    EXPECT_TRUE(viewer->ReadImage() == before);
    for (KxOglGeomRef* reference : references) EXPECT_NE(reference->PeekGeometry(), nullptr);
    pageFile->ReleasePageOut();
    pageFile->Release();
    viewer.reset();
    kernel.reset();
    KxOpZavUtils::Term();
    KxUFileURL::Terminate();
}

}  // namespace viewer_document_test
