// Gizmos, their parts and kinds and the gizmo tool's protocol over a test target, drawn and picked
// for real in an OSMesa tool viewer looking down -z at the gizmo from (0, 0, 10).
#include "tools/gizmo.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "kernel/global_props.h"
#include "kernel/kernel_tool_testing.h"
#include "kernel/kernel_tool_viewer.h"
#include "math/rotation.h"
#include "runtime/option_set.h"
#include "testing/osmesa_viewer.h"
#include "tools/drag_handler.h"
#include "tools/gizmo_kinds.h"
#include "tools/gizmo_parts.h"
#include "tools/gizmo_target.h"
#include "tools/gizmo_tool.h"

namespace gizmo_test {

namespace {

// Side of the square window in pixels; the world origin, which the camera looks at, falls at its
// centre, about pixel (100, 100).
constexpr int kSize = 200;

// A viewer whose window can be made to vanish, so that no pick frustum can be built.
class Viewer : public KxTestOSMesaHost<KxOpKernelToolViewer> {
public:
    Viewer(int size, KxOpKernel* kernel) : KxTestOSMesaHost<KxOpKernelToolViewer>(size, size, kernel) {}
    void GetWindowSize(int32_t* width, int32_t* height) override {
        // The base fills in the real size first, and the flag then overrides it, so a test can
        // take the window away halfway through and give it back.
        KxTestOSMesaHost<KxOpKernelToolViewer>::GetWindowSize(width, height);
        if (noWindow) *width = *height = 0;
    }
    bool noWindow = false;
};

// Records its calls in order; active unless told otherwise, at a settable transform.
class Target : public KxOpGizmoTarget {
public:
    // Without a kernel the target still records its calls, but Commit leaves the two kernel
    // readings at -1.
    explicit Target(KxOpKernel* kernel = nullptr) : m_kernel(kernel) {}
    bool IsActive(KxOaViewer*) override { return active; }
    void GetTransform(KxLTransform3f* out) override { *out = transform; }
    bool AcceptsSnap(KxOaCoreShape*) override { return true; }
    void BeginDrag() override { calls.push_back("begin"); }
    void Drag(const KxLTransform3f& delta) override {
        calls.push_back("drag");
        last = delta;
    }
    void EndDrag() override { calls.push_back("end"); }
    void Commit(const KxLTransform3f& delta) override {
        calls.push_back("commit");
        last = delta;
        // Reads the kernel's state at the moment of the commit. Looking after the release would
        // not show whether the edit was closed before or after this call.
        if (m_kernel) {
            editDepthAtCommit = m_kernel->GetEditDepth();
            interactionAtCommit = m_kernel->GetInteractionFlag();
        }
    }
    bool IsValid() override { return true; }

    bool active = true;
    KxLTransform3f transform;
    KxLTransform3f last;
    std::vector<std::string> calls;
    // -1 marks that no commit has been seen, since 0 is the value the drag test expects.
    int32_t editDepthAtCommit = -1;
    int32_t interactionAtCommit = -1;

private:
    KxOpKernel* m_kernel;
};

KxLTransform3f Translation(const KxLVec3f& v) {
    KxLTransform3f t;
    KxLTransform3f::Translate(&t, &v);
    return t;
}

class GizmoTest : public ::testing::Test {
protected:
    // Builds the tool only after the type is initialised and the viewer is primary and has its
    // graphics, then paints once so that a test starts from a drawn frame.
    GizmoTest() : viewer(std::make_unique<Viewer>(kSize, scope.kernel.get())), target(scope.kernel.get()) {
        KxOpGizmoTool::Init();
        Kernel()->SetPrimaryViewer(viewer.get());
        viewer->AttachGraphics(0, viewer->GetGraphics());
        viewer->LookUnlit({0, 0, 10}, 0.1);
        tool = std::make_unique<KxOpGizmoTool>(Kernel());
        Frame();
    }
    ~GizmoTest() override {
        // Teardown runs in reverse: the tool goes while its kernel is alive, the kernel lets go of
        // the viewer before the viewer is destroyed, and Term comes last to match Init.
        tool.reset();
        Kernel()->SetPrimaryViewer(nullptr);
        viewer.reset();
        KxOpGizmoTool::Term();
    }
    KxOpTestToolKernel* Kernel() { return scope.kernel.get(); }
    // The type's gizmo, current, on the test target.
    KxOpGizmo* Use(int32_t type) {
        // Sets the mode as well as fetching the gizmo, so both the tool's mouse calls and direct
        // calls on the returned gizmo work on the same one. A type out of range gives null and
        // leaves the target unset.
        Kernel()->SetGizmoMode(type, nullptr);
        KxOpGizmo* gizmo = tool->GetGizmo(type);
        if (gizmo) gizmo->SetTarget(&target);
        return gizmo;
    }
    // The pixel of a point in the gizmo's part units (100 pixels a unit) about the world origin.
    KxLVec2f Pixel(double x, double y, double z = 0) {
        // The world length that covers 100 pixels at the origin, the gizmo's default screen size.
        // The result is right only while the gizmo itself stands at the origin.
        const double unit = viewer->PixelSizeAt({0, 0, 0}, 100.0);
        KxLVec3f w = {};
        EXPECT_TRUE(viewer->WorldToWindow({x * unit, y * unit, z * unit}, &w, false, false));
        // Takes off half a pixel so that rounding gives a pixel index: a window position of 100.5
        // becomes 100.
        return {w.x - 0.5, w.y - 0.5};
    }
    // Picks on the gizmo directly, without the tool or a mouse event. No hit gives an empty name,
    // which lets misses be compared like hits.
    const char* HotAt(KxOpGizmo* gizmo, double x, double y) {
        KxOpGizmoPart* part = gizmo->PickHotPart(viewer.get(), Pixel(x, y));
        return part ? part->GetName() : "";
    }
    // Asks for a redraw before painting, so that a change of placement, target or clip planes
    // shows in the pixels read next.
    void Frame() {
        viewer->RequestRedraw(2);
        viewer->Paint(0);
    }
    void Colour(const KxLVec2f& p, uint8_t rgba[4]) {
        viewer->ColourAt(int(std::lround(p.x)), int(std::lround(p.y)), rgba);
    }

    // The order of these members matters: the scope holds the kernel that the viewer and target
    // are constructed with, so it must come first and be destroyed last.
    KxOpToolKernelScope scope;
    std::unique_ptr<Viewer> viewer;
    Target target;
    std::unique_ptr<KxOpGizmoTool> tool;
};

// Names a handler by its kind, axes and mode, so that whole gizmos can be compared as text: a line
// handler on axis 0 with mode 3 reads "Line0/3". A multi handler is unfolded recursively, as in
// "Multi(Snap/3, Snap/1)". The window scale handlers show their mode but not their axes, and an
// unknown kind reads "?".
std::string HandlerKind(KxOpDragHandler* h) {
    if (!h) return "none";
    if (auto* m = dynamic_cast<KxOpMultiDragHandler*>(h))
        return "Multi(" + HandlerKind(m->GetFirst()) + ", " + HandlerKind(m->GetSecond()) + ")";
    const auto* single = dynamic_cast<KxOpSingleTypeDragHandler*>(h);
    const std::string mode = single ? std::to_string(single->GetMode()) : "?";
    if (auto* l = dynamic_cast<KxOpLineTranslateDragHandler*>(h))
        return "Line" + std::to_string(l->GetAxis()) + "/" + mode;
    if (auto* p = dynamic_cast<KxOpPlaneTranslateDragHandler*>(h))
        return "Plane" + std::to_string(p->GetAxisA()) + std::to_string(p->GetAxisB()) + "/" + mode;
    if (auto* r = dynamic_cast<KxOpPlaneRotateDragHandler*>(h))
        return "Rotate" + std::to_string(r->GetAxisA()) + std::to_string(r->GetAxisB()) + "/" + mode;
    if (dynamic_cast<KxOpSnapTranslateDragHandler*>(h)) return "Snap/" + mode;
    if (dynamic_cast<KxOpWindowAxisScaleDragHandler*>(h)) return "AxisScale/" + mode;
    if (dynamic_cast<KxOpWindowPlaneScaleDragHandler*>(h)) return "PlaneScale/" + mode;
    if (dynamic_cast<KxOpWindowUniformScaleDragHandler*>(h)) return "UniformScale/" + mode;
    return "?";
}

// Compares exactly, which works because the colours are plain constants and not results of
// arithmetic. A colour that is slightly off reads "?" and fails the comparison.
std::string ColourName(const KxLVec3f& c) {
    if (c.x == 1 && c.y == 0 && c.z == 0) return "red";
    if (c.x == 0 && c.y == 1 && c.z == 0) return "green";
    if (c.x == 0 && c.y == 0 && c.z == 1) return "blue";
    if (c.x == 0.7 && c.y == 0.7 && c.z == 0.7) return "grey";
    if (c.x == 0 && c.y == 0.6 && c.z == 1) return "section";
    return "?";
}

// "name colour handler" of each part, passive parts marked.
std::vector<std::string> Describe(KxOpGizmo* gizmo) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < gizmo->GetPartCount(); ++i) {
        KxOpGizmoPart* part = gizmo->GetPart(i);
        // Checked for each part on the way, as a part without its owner could not show the
        // highlight colour.
        EXPECT_EQ(part->GetOwner(), gizmo);
        out.push_back(std::string(part->GetName()) + " " + ColourName(part->GetColour()) + " " +
                      (part->IsPassive() ? "passive" : HandlerKind(part->GetDragHandler())));
    }
    return out;
}

}  // namespace

TEST_F(GizmoTest, KindsByTypePartsColoursAndHandlers) {
    using List = std::vector<std::string>;
    // A square has the colour of the axis it is perpendicular to: XY is blue like Z, YZ red like
    // X, XZ green like Y. The discs and triangles below follow the same rule.
    const List translate = {"XAxis red Line0/3",       "YAxis green Line1/3",    "ZAxis blue Line2/3",
                            "XYSquare blue Plane01/3", "YZSquare red Plane12/3", "XZSquare green Plane02/3"};
    List objectTranslate = translate;
    objectTranslate.push_back("OrgPoint grey Multi(Snap/3, Snap/1)");
    List sectionTranslate = translate;
    sectionTranslate.insert(sectionTranslate.end(), {"Plane section passive", "ClipBox section passive"});
    const List quads = {"XYQuad blue Multi(Rotate01/3, Rotate01/1)",
                        "YZQuad red Multi(Rotate12/3, Rotate12/1)",
                        "XZQuad green Multi(Rotate02/3, Rotate02/1)"};
    // The object form's arrows translate with mode 1 here, not mode 3 as in the translate gizmos.
    List objectRotate = {"XAxis red Line0/1", "YAxis green Line1/1", "ZAxis blue Line2/1"};
    objectRotate.insert(objectRotate.end(), quads.begin(), quads.end());
    objectRotate.push_back("OrgPoint grey Snap/1");
    // In the section form the arrows have no handler, so they are drawn but cannot be picked.
    List sectionRotate = {"XAxis red none", "YAxis green none", "ZAxis blue none"};
    sectionRotate.insert(sectionRotate.end(), quads.begin(), quads.end());
    sectionRotate.insert(sectionRotate.end(), {"Plane section passive", "ClipBox section passive"});
    // The order of the list is part of the check: here XZ comes before YZ. The third plane part is
    // named YZSquare but carries a scale handler like the two triangles.
    const List scale = {"XAxis red Multi(AxisScale/2, Line0/1)",
                        "YAxis green Multi(AxisScale/2, Line1/1)",
                        "ZAxis blue Multi(AxisScale/2, Line2/1)",
                        "XYTri blue PlaneScale/2",
                        "XZTri green PlaneScale/2",
                        "YZSquare red PlaneScale/2",
                        "OrgPoint grey Multi(UniformScale/2, Snap/1)"};
    // The section form keeps the origin ball and adds the clip box only, without the plane square
    // that the other two section kinds have.
    List sectionScale = scale;
    sectionScale.push_back("ClipBox section passive");
    const struct {
        int32_t type;
        List parts;
        int32_t oriented;
    } kinds[] = {
        {0, objectTranslate, 0},  {1, objectRotate, 1},           {2, scale, 0},
        {3, objectTranslate, 0},  {4, objectRotate, 1},           {5, scale, 0},
        {6, sectionTranslate, 1}, {7, sectionRotate, 1},          {8, sectionScale, 1},
        {9, objectTranslate, 0},  {10, {"XAxis red Line0/3"}, 1},
    };
    for (const auto& k : kinds) {
        // The caller owns what the factory returns.
        std::unique_ptr<KxOpGizmo> gizmo(KxOpNewGizmoOfType(k.type));
        ASSERT_NE(gizmo, nullptr) << k.type;
        EXPECT_EQ(Describe(gizmo.get()), k.parts) << "type " << k.type;
        EXPECT_EQ(gizmo->GetOriented(), k.oriented) << "type " << k.type;
        // A size of -1 stands for automatic sizing; the frame is then worked out from the screen
        // size of 100 pixels.
        EXPECT_EQ(gizmo->GetSize(), -1.0);
        EXPECT_EQ(gizmo->GetScreenSize(), 100.0);
        EXPECT_EQ(gizmo->GetHotPart(), nullptr);
        EXPECT_EQ(gizmo->GetTarget(), nullptr);
        const KxLVec3f& h = gizmo->GetHighlightColour();
        EXPECT_TRUE(h.x == 1 && h.y == 1 && h.z == 0);
    }
    // Covers the values just outside 0-10 and the ends of the integer range, where a careless
    // range check could wrap round.
    for (int32_t type : {-1, 11, -5, INT_MAX, INT_MIN}) EXPECT_EQ(KxOpNewGizmoOfType(type), nullptr) << type;
}

// The mode is stored even when it names no gizmo, so each entry point of the tool must cope with a
// null gizmo. Returning 0 means that the event was not taken and may go to someone else.
TEST_F(GizmoTest, StoredTypesOutsideTheTableGiveNoGizmoAndPassEverythingOn) {
    for (int32_t type : {-1, 11, -5, INT_MAX}) {
        Kernel()->SetGizmoMode(type, nullptr);
        EXPECT_EQ(tool->GetGizmo(type), nullptr) << type;
        EXPECT_EQ(tool->GetCurrentGizmo(viewer.get()), nullptr) << type;
        EXPECT_EQ(tool->OnMouseMove(viewer.get(), 0, 100, 100, 0), 0);
        // A whole press, drag and release is sent, since a press that is not taken must not leave
        // a drag open for the later events.
        EXPECT_EQ(tool->OnButtonDown(viewer.get(), 0, 1, 100, 100, 0), 0);
        EXPECT_EQ(tool->OnMouseDrag(viewer.get(), 0, 1, 110, 100, 0), 0);
        EXPECT_EQ(tool->OnButtonUp(viewer.get(), 0, 1, 110, 100, 0), 0);
        EXPECT_EQ(tool->GetCursor(viewer.get(), 0), 0);
        const KxLBox3f box = tool->GetBounds(viewer.get());
        EXPECT_TRUE(KxLBox3fIsEmpty(&box));
    }
    // The range starts at 0 and ends before kGizmoTypeCount; each type in it must give a gizmo
    // after the bad ones above.
    for (int32_t type = 0; type < KxOpGizmoTool::kGizmoTypeCount; ++type)
        EXPECT_EQ(tool->GetGizmo(type) != nullptr, true) << "only a type in range makes its slot, " << type;
}

TEST_F(GizmoTest, TypesThreeAndNineAreTranslateGizmosOfTheirOwn) {
    KxOpGizmo* first = tool->GetGizmo(0);
    KxOpGizmo* second = tool->GetGizmo(3);
    KxOpGizmo* third = tool->GetGizmo(9);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, second);
    EXPECT_NE(second, third);
    EXPECT_NE(dynamic_cast<KxOpObjectTranslateGizmo*>(third), nullptr);
    // Moves one gizmo by 5 along x and looks at another of the same class. Traits of 0 are those
    // of a placement that has not been changed.
    second->SetPlacementFrom(Translation({5, 0, 0}));
    EXPECT_EQ(first->GetPlacement().traits, 0u) << "each keeps its own placement";
    EXPECT_EQ(tool->GetGizmo(3), second) << "made once";
}

// The gizmo exists in both states; the clip-plane switch alone decides whether the tool treats it
// as current.
TEST_F(GizmoTest, SectionTypesCountOnlyWhileTheClipPlanesAreOn) {
    for (int32_t type : {6, 7, 8}) {
        Use(type);
        viewer->clipPlanes.SetEnabled(false);
        EXPECT_EQ(tool->GetCurrentGizmo(viewer.get()), nullptr) << type;
        EXPECT_EQ(tool->OnMouseMove(viewer.get(), 0, 150, 100, 0), 0);
        EXPECT_EQ(tool->GetCursor(viewer.get(), 0), 0);
        // Switching the planes on brings back the same object, not a new one.
        viewer->clipPlanes.SetEnabled(true);
        EXPECT_EQ(tool->GetCurrentGizmo(viewer.get()), tool->GetGizmo(type)) << type;
    }
}

TEST_F(GizmoTest, HotPartsByPriorityThenNearness) {
    KxOpGizmo* gizmo = Use(0);
    // Three parts meet at the origin: the ball with priority 3, the arrows with 2 and the squares
    // with 1. The probes move outwards so that the winner drops one rank at a time, down to empty
    // space.
    EXPECT_STREQ(HotAt(gizmo, 0, 0), "OrgPoint") << "the ball over the arrows' roots";
    EXPECT_STREQ(HotAt(gizmo, 0.3, 0), "XAxis") << "an arrow over the square it borders";
    EXPECT_STREQ(HotAt(gizmo, 0.25, 0.25), "XYSquare");
    EXPECT_STREQ(HotAt(gizmo, 0, 0.9), "YAxis");
    EXPECT_STREQ(HotAt(gizmo, 0.8, 0.8), "") << "empty space";

    // Two balls on one line of sight: the nearer one, whichever comes first.
    for (bool nearFirst : {true, false}) {
        KxOpGizmo pair;
        pair.SetTarget(&target);
        // Both balls have priority 3 and the camera looks from +z, so the one at z = 1 is nearer
        // and must win on distance. Both insertion orders are tried, because a pick that kept the
        // first or the last hit would pass with one of them.
        KxOpGizmoPart* farBall = new KxOpActivePointGizmoPart({1, 0, 0}, "Far", {0, 0, 0});
        KxOpGizmoPart* nearBall = new KxOpActivePointGizmoPart({0, 1, 0}, "Near", {0, 0, 1});
        // A ball is built without a handler, so each is given one here.
        farBall->SetDragHandler(new KxOpSnapTranslateDragHandler(1));
        nearBall->SetDragHandler(new KxOpSnapTranslateDragHandler(1));
        pair.AddPart(nearFirst ? nearBall : farBall);
        pair.AddPart(nearFirst ? farBall : nearBall);
        EXPECT_STREQ(HotAt(&pair, 0, 0), "Near") << nearFirst;
    }

    // The section rotate gizmo's arrows have no handler: the disc under one wins.
    viewer->clipPlanes.SetEnabled(true);
    KxOpGizmo* section = Use(7);
    // The probe is 5 pixels beside the X arrow and inside the disc. The arrow has the higher
    // priority, so the disc can win only because the arrow refuses the hit.
    EXPECT_STREQ(HotAt(section, 0.5, 0.05), "XYQuad");
    EXPECT_STREQ(HotAt(section, 0.9, 0), "") << "an arrow alone is never hot";
}

// A single disc of radius 0.7 keeps other parts out of the picks.
TEST_F(GizmoTest, AQuarterDiscIsHitUpToBothStraightEdges) {
    KxOpGizmo disc;
    disc.SetTarget(&target);
    KxOpGizmoPart* part = new KxOpActiveQuadrantGizmoPart({0, 0, 1}, "Quad", 0, 1, 0.7);
    part->SetDragHandler(new KxOpPlaneRotateDragHandler(0, 1, 3));
    disc.AddPart(part);
    const struct {
        double x, y;
        bool hit;
    } probes[] = {{0.35, 0.0, true},  {0.0, 0.35, true}, {0.69, 0.0, true},  {0.0, 0.69, true},
                  {0.45, 0.45, true}, {0.6, 0.6, false}, {-0.2, 0.3, false}, {0.3, -0.2, false}};
    for (const auto& p : probes)
        EXPECT_EQ(std::string(HotAt(&disc, p.x, p.y)), p.hit ? "Quad" : "") << p.x << ", " << p.y;
}

TEST_F(GizmoTest, BehindTheEyeNothingIsDrawnOrPicked) {
    KxOpGizmo* gizmo = Use(0);
    // The eye is at z = 10 looking down -z, so a gizmo at z = 20 is behind it and has no usable
    // size on the screen.
    gizmo->SetPlacementFrom(Translation({0, 0, 20}));
    KxOpGizmoFrame frame;
    EXPECT_FALSE(gizmo->ComputeFrame(viewer.get(), &frame));
    EXPECT_EQ(gizmo->PickHotPart(viewer.get(), {100, 100}), nullptr);
    const KxLBox3f box = gizmo->GetBounds(viewer.get());
    // The minimum above the maximum marks a box that holds nothing, so it cannot be taken for a
    // point at the origin.
    EXPECT_TRUE(box.min.x == 1 && box.max.x == 0) << "the empty box (1, 1, 1)-(0, 0, 0)";
    Frame();
    uint8_t corner[4], centre[4];
    viewer->ColourAt(2, 2, corner);
    viewer->ColourAt(100, 100, centre);
    // The centre pixel would show the origin ball if anything were drawn; it has to equal the
    // corner, which is plain background. Alpha is left out of the comparison.
    EXPECT_EQ(std::vector<uint8_t>(corner, corner + 3), std::vector<uint8_t>(centre, centre + 3));
}

TEST_F(GizmoTest, BadPlacementsAndViewportsGiveNoFrame) {
    KxOpGizmo* gizmo = Use(0);
    gizmo->SetPlacementFrom(Translation({NAN, 0, 0}));
    KxOpGizmoFrame frame;
    // The bad placement is dropped and the earlier one stays, so a frame can still be computed.
    EXPECT_TRUE(gizmo->ComputeFrame(viewer.get(), &frame)) << "a placement that is not finite is not taken";
    gizmo->SetPlacementFrom(Translation({1e30, 0, -1e30}));
    // Either outcome is accepted for so distant a placement, but a frame that is handed out must
    // have a finite size.
    if (gizmo->ComputeFrame(viewer.get(), &frame)) {
        EXPECT_TRUE(std::isfinite(frame.size));
    }
    // The identity placement goes back first, so that only the missing window can make the next
    // frame fail.
    gizmo->SetPlacementFrom(KxLTransform3f());
    viewer->noWindow = true;
    EXPECT_FALSE(gizmo->ComputeFrame(viewer.get(), &frame)) << "no pixel size without a window";
    EXPECT_EQ(gizmo->PickHotPart(viewer.get(), {100, 100}), nullptr);
    // Very large cursor positions go through the tool as well and must simply not be taken.
    EXPECT_EQ(tool->OnMouseMove(viewer.get(), 0, 1 << 30, -(1 << 30), 0), 0);
}

TEST_F(GizmoTest, ArrowsAreDrawnInTheirColourAndInTheHighlightWhenHot) {
    Use(0);
    // Halfway along the X arrow, on its shaft.
    const KxLVec2f arrow = Pixel(0.5, 0);
    uint8_t rgba[4];
    Frame();
    Colour(arrow, rgba);
    // The arrow is lit, so its exact shade is not known and only the balance of the channels is
    // checked. With green 30 and blue 20, for example, red has to be above 80.
    EXPECT_GT(rgba[0], 2 * std::max(rgba[1], rgba[2]) + 20)
        << "red-dominant: " << int(rgba[0]) << ", " << int(rgba[1]) << ", " << int(rgba[2]);
    // The move goes through the tool, which makes the part hot; the next paint then draws it in
    // the gizmo's highlight colour.
    tool->OnMouseMove(viewer.get(), 0, int(std::lround(arrow.x)), int(std::lround(arrow.y)), 0);
    EXPECT_EQ(tool->GetCursor(viewer.get(), 0), 7);
    Frame();
    Colour(arrow, rgba);
    EXPECT_GT(rgba[0], 60);
    EXPECT_GT(rgba[1], 60) << "yellow";
    // The highlight is (1, 1, 0), so blue must stay below half of the weaker of red and green.
    EXPECT_LT(rgba[2], std::min(rgba[0], rgba[1]) / 2);

    // The target alone decides whether the gizmo is drawn; the gizmo and its mode are unchanged.
    target.active = false;
    Frame();
    uint8_t corner[4];
    viewer->ColourAt(2, 2, corner);
    Colour(arrow, rgba);
    EXPECT_EQ(std::vector<uint8_t>(corner, corner + 3), std::vector<uint8_t>(rgba, rgba + 3))
        << "an inactive target: no gizmo pixels";
}

TEST_F(GizmoTest, TheSectionGizmoDrawsItsFaintPlaneAndItsBoxOutline) {
    uint8_t background[4], plane[4];
    viewer->ColourAt(2, 2, background);  // no gizmo yet
    viewer->clipPlanes.SetEnabled(true);
    Use(6);
    Frame();
    Colour(Pixel(0.8, -0.8), plane);  // inside the plane square, clear of the handles
    for (int k = 0; k < 3; ++k) {
        // The plane is blended at alpha 0.1 over the background in (0, 0.6, 1). It therefore keeps
        // 0.9 of the background and adds 0 to red, 15.3 to green and 25.5 to blue, with 3 levels
        // allowed for rounding.
        const double expected = 0.9 * background[k] + 0.1 * 255.0 * (k == 0 ? 0.0 : k == 1 ? 0.6 : 1.0);
        EXPECT_NEAR(plane[k], expected, 3.0) << "channel " << k;
    }

    // Mode 1 is the box mode, without which the clip box part draws nothing.
    viewer->clipPlanes.SetMode(1);
    KxLRotation none;
    KxLRotationSetIdentity(&none);
    const double u = viewer->PixelSizeAt({0, 0, 0}, 100.0);
    // The box is 1.2 units wide and high and 2 units deep about the origin, so its near face lies
    // towards the camera.
    viewer->clipPlanes.SetBox({{-0.6 * u, -0.6 * u, -u}, {0.6 * u, 0.6 * u, u}}, none);
    // Follows SetBox and comes before the paint, so that the frame shows the new box.
    viewer->clipPlanes.UpdateBoxTransform();
    Frame();
    // The box's left edges run up the window near x = -0.6 units, the front one a little further
    // out in perspective: look across them for the outline.
    const KxLVec2f edge = Pixel(-0.6, -0.3);
    bool found = false;
    // Scans 16 pixels, from 12 left of the computed edge to 3 right of it, and stops at the first
    // match.
    for (int dx = -12; dx <= 3 && !found; ++dx) {
        uint8_t c[4];
        viewer->ColourAt(int(std::lround(edge.x)) + dx, int(std::lround(edge.y)), c);
        // The outline is opaque, so its pixels have nearly the pure colour: red 0, green 0.6 * 255
        // = 153 and blue 255.
        found = c[0] < 10 && std::abs(int(c[1]) - 153) <= 3 && c[2] > 250;
    }
    EXPECT_TRUE(found) << "the outline in (0, 0.6, 1)";
}

// Follows one drag from hover to commit and mixes in events that must be refused, from another
// viewer and from another button. The refused ones have to leave the drag state as it was.
TEST_F(GizmoTest, TheDragProtocol) {
    KxOpGizmo* gizmo = Use(0);
    const KxLVec2f arrow = Pixel(0.7, 0);
    const int x = int(std::lround(arrow.x)), y = int(std::lround(arrow.y));
    Viewer other(kSize, Kernel());
    EXPECT_EQ(tool->OnMouseMove(&other, 0, x, y, 0), 0);
    EXPECT_EQ(gizmo->GetHotPart(), nullptr) << "a viewer that is not the primary one is not heard";
    // The arrow has to be hot before the press, and only a move heard from the primary viewer
    // makes it so.
    tool->OnMouseMove(viewer.get(), 0, x, y, 0);
    ASSERT_NE(gizmo->GetHotPart(), nullptr);
    EXPECT_EQ(tool->OnButtonDown(&other, 0, 1, x, y, 0), 0);
    EXPECT_EQ(tool->GetCursor(&other, 0), 0);
    EXPECT_EQ(tool->OnButtonDown(viewer.get(), 0, 3, x, y, 0), 0) << "only the left button";
    // The refused presses must not have started an interaction.
    EXPECT_EQ(Kernel()->GetInteractionFlag(), 0);

    ASSERT_EQ(tool->OnButtonDown(viewer.get(), 0, 1, x, y, 0), 1);
    EXPECT_TRUE(tool->IsDragging());
    EXPECT_EQ(Kernel()->GetInteractionFlag(), 1);
    // The press opens one edit on the kernel, which the release has to close.
    EXPECT_EQ(Kernel()->GetEditDepth(), 1);
    EXPECT_EQ(tool->OnButtonDown(viewer.get(), 0, 1, x, y, 0), 0) << "a second press is ignored";
    EXPECT_EQ(tool->OnMouseDrag(viewer.get(), 0, 1, x + 20, y, 0), 1);
    EXPECT_EQ(tool->OnButtonUp(viewer.get(), 0, 3, x + 20, y, 0), 0) << "a right release does not end it";
    EXPECT_TRUE(tool->IsDragging());
    // This refused drag asks for 30 pixels. If it got through, the target would record a second
    // drag and the distance below would be wrong.
    EXPECT_EQ(tool->OnMouseDrag(&other, 0, 1, x + 30, y, 0), 0);
    EXPECT_EQ(tool->OnButtonUp(viewer.get(), 0, 1, x + 20, y, 0), 1);
    EXPECT_FALSE(tool->IsDragging());
    EXPECT_EQ(Kernel()->GetInteractionFlag(), 0);
    // One accepted move gives one drag call. The commit comes after the end, so the target gets
    // its final delta once the live dragging is over.
    EXPECT_EQ(target.calls, (std::vector<std::string>{"begin", "drag", "end", "commit"}));
    EXPECT_EQ(target.editDepthAtCommit, 0) << "committed after the edit closed";
    EXPECT_EQ(target.interactionAtCommit, 0);
    // The X axis is at right angles to the view, so 20 pixels on the screen are 20 times the world
    // size of a pixel at the origin.
    const double moved = 20 * viewer->PixelSizeAt({0, 0, 0}, 1.0);
    KxLVec3f p = {}, zero = {0, 0, 0};
    KxLTransform3f::TransformPoint(&p, &zero, &gizmo->GetPlacement());
    EXPECT_NEAR(p.x, moved, 1e-6 * moved) << "the gizmo moved with the arrow";
    EXPECT_EQ(gizmo->GetSize(), -1.0) << "the size is automatic again";
    // The release cleared the drag, so a late move with the button held is not taken.
    EXPECT_EQ(tool->OnMouseDrag(viewer.get(), 0, 1, x, y, 0), 0) << "no drag without a press";
}

TEST_F(GizmoTest, ADragWhoseFrustumFailsStaysUntilTheRelease) {
    KxOpGizmo* gizmo = Use(0);
    const KxLVec2f arrow = Pixel(0.7, 0);
    const int x = int(std::lround(arrow.x)), y = int(std::lround(arrow.y));
    tool->OnMouseMove(viewer.get(), 0, x, y, 0);
    ASSERT_NE(gizmo->GetHotPart(), nullptr);
    // The window goes only after the hover, so the arrow is still hot when the press comes but no
    // pick frustum can be built for it.
    viewer->noWindow = true;
    // The press is taken all the same, and so are the move and the release. The tool stays in its
    // dragging state, so the rest of the gesture does not reach anything else.
    EXPECT_EQ(tool->OnButtonDown(viewer.get(), 0, 1, x, y, 0), 1);
    EXPECT_TRUE(tool->IsDragging());
    EXPECT_EQ(viewer->GetNavigationFlag(), 1) << "the drag did not start";
    EXPECT_EQ(tool->OnMouseDrag(viewer.get(), 0, 1, x + 20, y, 0), 1);
    EXPECT_EQ(tool->OnButtonUp(viewer.get(), 0, 1, x + 20, y, 0), 1);
    EXPECT_FALSE(tool->IsDragging());
    // The release must undo what the press did to the kernel even though the gizmo's own drag did
    // not begin.
    EXPECT_EQ(Kernel()->GetInteractionFlag(), 0);
    EXPECT_EQ(Kernel()->GetEditDepth(), 0);
    EXPECT_TRUE(target.calls.empty()) << "the target saw nothing";
    // Without a started drag there is no delta, so the gizmo stays where it was.
    EXPECT_EQ(gizmo->GetPlacement().traits, 0u);
}

// Rotation snapping switched on by a host reads its step and tolerance from the options.
TEST_F(GizmoTest, RotationSnappingReadsTheOptions) {
    // Has to come before the handler reads the options or the test sets them; Terminate at the end
    // matches it.
    KxOpGlobalProps::Initialise();
    const double degree = M_PI / 180.0;
    // Drives the handler without a viewer and returns the turn in degrees. Both pick lines run
    // straight down from height 10 and meet the XY plane at (1, 0) and at (cos, sin) of the angle,
    // so the cursor turns by exactly that angle about the origin.
    const auto turnTo = [&](KxOpPlaneRotateDragHandler& handler, double angle) {
        KxOpGizmoDragContext context;
        const KxLVec3f down = {0, 0, -1};
        const KxLVec3f press = {1, 0, 10}, now = {std::cos(angle), std::sin(angle), 10};
        KxLLine3fSetPointDirection(&context.pickFrustum.pickLine, &press, &down);
        // The press line has to be in the context here, as it fixes where the turn starts; the
        // line is then replaced for the move.
        handler.BeginDrag(context, {0, 0}, 0);
        KxLLine3fSetPointDirection(&context.pickFrustum.pickLine, &now, &down);
        KxLTransform3f t;
        handler.Drag(context, {0, 0}, context.frame.placement, &t);
        // The turn is read back from where the transform takes the X axis point (1, 0, 0).
        KxLVec3f p = {}, x = {1, 0, 0};
        KxLTransform3f::TransformPoint(&p, &x, &t);
        return std::atan2(p.y, p.x) / degree;
    };
    KxOpPlaneRotateDragHandler handler(0, 1, 3);
    handler.SetSnapping(true);
    EXPECT_NEAR(handler.GetSnapStep(), 45 * degree, 1e-12);
    EXPECT_NEAR(handler.GetSnapTolerance(), 5 * degree, 1e-12);
    // With a step of 45 and a tolerance of 5, 42 is 3 degrees from 45 and snaps to it, while 39 is
    // 6 degrees away and stays as it is.
    EXPECT_NEAR(turnTo(handler, 42 * degree), 45, 1e-9);
    EXPECT_NEAR(turnTo(handler, 39 * degree), 39, 1e-9);
    ASSERT_TRUE(KxUOptionSet::SetGlobalAngle("interface.snapping.rotation.angle_mult", 10 * degree));
    ASSERT_TRUE(KxUOptionSet::SetGlobalAngle("interface.snapping.rotation.angle_sensitivity", 6 * degree));
    // With a step of 10 and a tolerance of 6, 15 lies 5 degrees from both 10 and 20, so it is
    // within reach of a snap and comes out as 10. Under the earlier values it would have stayed at
    // 15.
    EXPECT_NEAR(turnTo(handler, 15 * degree), 10, 1e-9) << "the press reloads the options";
    // With snapping off the same turn comes through unchanged, though the options still hold the
    // finer step.
    handler.SetSnapping(false);
    EXPECT_NEAR(turnTo(handler, 15 * degree), 15, 1e-9);
    // The options are global, so the values this test started from are put back for whatever runs
    // next in the same process.
    KxUOptionSet::SetGlobalAngle("interface.snapping.rotation.angle_mult", 45 * degree);
    KxUOptionSet::SetGlobalAngle("interface.snapping.rotation.angle_sensitivity", 5 * degree);
    KxOpGlobalProps::Terminate();
}

}  // namespace gizmo_test
