// Zones drawn into an OSMesa tool viewer looking down -z at the box (-1, -1, 0)-(1, 1, 1), and
// picked through pixel frustums of that viewer.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <utility>

#include "math/pick_frustum.h"
#include "tools/render_handler.h"
#include "tools/render_handler_list.h"
#include "tools/tool_viewer_testing.h"
#include "tools/zone.h"
#include "tools/zone_creator.h"
#include "tools/zone_editor.h"

namespace zone_render_test {
namespace {

// Draws what it is given in the scene pass.
class Drawer : public KxOpRenderHandler {
public:
    using Draw = std::function<void(KxOpKernelToolViewer*)>;
    explicit Drawer(Draw draw) : m_draw(std::move(draw)) {}
    void Render(KxOpKernelToolViewer* viewer) override { m_draw(viewer); }

private:
    Draw m_draw;
};

// The drawer stays registered for the life of a test and calls back into the fixture, so a test
// changes the picture by setting zone or draw and then calling Frame.
class ZoneRender : public tool_viewer_testing::ToolViewerTest {
protected:
    // The zone with a red override at alpha 0.5, unless a test draws something else.
    ZoneRender()
        : zone({{-1, -1, 0}, {1, 1, 1}}), drawer([this](KxOpKernelToolViewer* v) {
              if (draw)
                  draw(v);
              else
                  zone.Render(v->graphics, {1, 0, 0}, 0.5);
          }) {
        KxTestOSMesaSurface::LookUnlitFrom(viewer.get(), {0, 0, 10}, 0.5);
        Handlers()->Add(&drawer);
    }
    // The handler list was given the address of a member, so the drawer has to leave it before the
    // fixture's members are destroyed.
    ~ZoneRender() override { Handlers()->Remove(&drawer); }
    // The pixels of exactly that colour.
    int Count(const uint8_t (&rgb)[3]) const { return viewer->CountPixelsNear(rgb, 1); }

    // The drawer is declared last because its callback uses the other two: it is built after them
    // and destroyed before them.
    KxOpZoneCuboid zone;
    Drawer::Draw draw;
    Drawer drawer;
};

// A full channel at the alpha over black.
uint8_t Blend(double alpha) {
    // An alpha of 0.22 gives 56.1, rounded to 56.
    return uint8_t(std::lround(alpha * 255));
}

// Seen straight through the box: its top face blended over its bottom face over black.
uint8_t TwoLayers(double alpha) {
    // An alpha of 0.5 gives 0.5 + 0.5 * 0.5 = 0.75, which is 191 of 255.
    return uint8_t(std::lround((alpha + (1 - alpha) * alpha) * 255));
}

}  // namespace

// The fixture passes the red override on each frame, so the flags alone decide whether it shows:
// none gives the zone's own cyan, selected gives red, and hidden without selected gives an empty
// picture.
TEST_F(ZoneRender, FlagsChooseNothingTheZoneColourOrTheOverride) {
    struct Case {
        const char* name;
        uint32_t flags;
        uint8_t fill[3];
        uint8_t outline[3];
    };
    // The alpha is the float 0.22f widened to double; two layers of it cover 0.3916, which comes
    // to 100 of 255.
    const uint8_t cyanFill = TwoLayers(double(0.22f));
    const Case cases[] = {
        {"plain", 0, {0, cyanFill, cyanFill}, {0, 255, 255}},
        {"selected", KxOpZone::eSelected, {TwoLayers(0.5), 0, 0}, {255, 0, 0}},
        {"hidden unless selected, and selected", 3, {TwoLayers(0.5), 0, 0}, {255, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zone.flags = c.flags;
        Frame();
        // The tolerance of 2 leaves room for the rounding of two 8-bit blends.
        EXPECT_TRUE(PixelIs(32, 32, c.fill, 2)) << "the fill blended at its alpha";
        // A lower bound is enough to show that the outline is there, without tying the test to how
        // its lines are rasterised.
        EXPECT_GT(Count(c.outline), 8) << "the outline opaque";
    }
    zone.flags = KxOpZone::eHiddenUnlessSelected;
    Frame();
    EXPECT_TRUE(PixelIs(32, 32, {0, 0, 0}));
    EXPECT_EQ(Count({0, 255, 255}), 0) << "hidden: nothing drawn";
}

TEST_F(ZoneRender, APixelFrustumOverTheFaceHitsTheNearerFaceAndOneBesideItMisses) {
    struct Case {
        const char* name;
        KxLAffine3f placement;
    };
    // The quarter turn carries the square about the z axis onto itself, so the same pixels and the
    // same bounds hold for both placements.
    const Case cases[] = {
        {"in place", {{{1, 0, 0, 0, 1, 0, 0, 0, 1}}, {0, 0, 0}}},
        {"turned a quarter about z", {{{0, 1, 0, -1, 0, 0, 0, 0, 1}}, {0, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zone.SetTransform(c.placement);
        Frame();
        KxLPickFrustum over;
        ASSERT_TRUE(viewer->BuildPixelPickFrustum(33, 34, 1, &over));
        KxLPickQuery record = {};
        record.planeMask = 0x3f;
        record.request = eKxLPickWantPoint | eKxLPickWantDistance;
        KxLVec3f point;
        ASSERT_TRUE(zone.HitTest(over, &record, &point));
        // The eye is at z = 10 and looks down, so z tells the faces apart: the top one gives 1,
        // the farther bottom one would give 0.
        EXPECT_NEAR(point.z, 1, 1e-6) << "the top face, nearer the eye";
        EXPECT_LT(std::fabs(point.x), 1);
        EXPECT_LT(std::fabs(point.y), 1);

        KxLPickFrustum beside;
        // Pixel (4, 4) is far from the box's image around the centre pixel (32, 32).
        ASSERT_TRUE(viewer->BuildPixelPickFrustum(4, 4, 1, &beside));
        // A new query, because the first one was handed to HitTest by pointer and has been through
        // a hit.
        KxLPickQuery missed = {};
        missed.planeMask = 0x3f;
        missed.request = eKxLPickWantPoint | eKxLPickWantDistance;
        EXPECT_FALSE(zone.HitTest(beside, &missed, &point));
    }
}

// The draw callbacks hold the creator and the editor by reference, so frames that use them may be
// drawn only while this test body runs.
TEST_F(ZoneRender, TheCreatorsRectangleAndTheEditorsHandlesAreDrawn) {
    KxOpZoneCuboidCreator creator;
    creator.mode = KxOpZoneCuboidCreator::eTwoPoints;
    creator.SetTop(1);
    creator.AddPoint({-1, -1, 0});
    draw = [&](KxOpKernelToolViewer* v) { creator.Draw(v->graphics, {1, 1, 1}); };
    Frame();
    // A flat rectangle is a single layer, so Blend gives the expected value here and not
    // TwoLayers.
    const uint8_t cyanFill = Blend(double(0.22f));
    EXPECT_TRUE(PixelIs(32, 32, {0, cyanFill, cyanFill}, 2)) << "the rectangle filled at 0.22";
    EXPECT_GT(Count({0, 255, 255}), 8) << "and outlined";

    KxOpZoneCuboidEditor editor;
    ASSERT_TRUE(editor.SetZone(&zone));
    // Set directly instead of through HitHandle: in a move all corners count as handles, so corner
    // 0 is filled without a pick.
    editor.kind = KxOpZoneCuboidEditor::eMove;
    draw = [&](KxOpKernelToolViewer* v) { editor.DrawHandles(v); };
    Frame();
    KxLVec3f pixel;
    ASSERT_TRUE(viewer->WorldToWindow(editor.footprint.corners[0], &pixel, true, false));
    EXPECT_TRUE(PixelIs(int(pixel.x), int(pixel.y), {0, 255, 255})) << "a filled square at the corner";
    // A ten-pixel square reaches five pixels from its centre, so an offset of 4 is still inside it
    // and one of 8 is outside.
    EXPECT_TRUE(PixelIs(int(pixel.x) + 4, int(pixel.y) - 4, {0, 255, 255}));
    EXPECT_TRUE(PixelIs(int(pixel.x) + 8, int(pixel.y) - 8, {0, 0, 0})) << "ten pixels wide";
    EXPECT_TRUE(PixelIs(32, 32, {0, 0, 0})) << "no face drawn";
}

}  // namespace zone_render_test
