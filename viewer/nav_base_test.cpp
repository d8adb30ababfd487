/*
 * Checks a camera navigator against numbers worked out by hand: the tests build a KxNvNavBase,
 * write parts of its viewPoint directly or through calls, and compare what comes back. A part of a
 * viewpoint counts when its bit is in the mask, so value and bit have to be set together. Changes
 * run inside edit brackets whose outermost close fits near and far and reports to the callbacks,
 * which the recording hooks below count. Tests that pick their own near and far set autoClip to 0,
 * as that fit would replace them. Expected motions are computed with plain vector arithmetic from
 * the start camera's axes.
 */
#include "viewer/nav_base.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>

#include "math/rotation.h"
#include "math/vector.h"
#include "runtime/component.h"

namespace nav_base_test {

// The bits a viewpoint is expected to have after SetViewPoint, whichever of them it came with. Up
// and focal are not filled in, so a test adds those bits to the expected mask itself.
constexpr uint32_t kCompleted = KxNvViewPoint::eCamera | KxNvViewPoint::eViewer | KxNvViewPoint::eTool |
                                KxNvViewPoint::eLighting | KxNvViewPoint::eRender;

// Turns the default camera about the world Z axis. That camera looks along -Z, so a positive angle
// here is a negative roll about the view direction: 0.3 reads back as -0.3.
KxNvCamera RolledCamera(double angle) {
    KxNvCamera camera;
    const KxLVec3f axis = {0, 0, 1};
    KxLRotationSetAxisAngle(&camera.rotation, &axis, angle);
    return camera;
}

TEST(KxNvNavBase, ANewNavigatorHoldsTheDefaultViewpoint) {
    const KxNvNavBase navigator;
    // eViewer is absent although kCompleted has it: a new navigator holds no viewer part until
    // SetViewPoint fills one in.
    EXPECT_EQ(navigator.viewPoint.mask, KxNvViewPoint::eCamera | KxNvViewPoint::eTool |
                                            KxNvViewPoint::eLighting | KxNvViewPoint::eRender);
    EXPECT_TRUE(navigator.viewPoint.camera == KxNvCamera());
    EXPECT_EQ(navigator.viewPoint.tool, 0);  // the default tool 1 is no valid tool
    EXPECT_EQ(navigator.viewPoint.lighting, KxNvViewPoint::eHeadlight);
    EXPECT_EQ(navigator.viewPoint.render, KxNvViewPoint::ePreview);
    EXPECT_EQ(navigator.defaultLinearSpeed, 1.0);
    EXPECT_EQ(navigator.defaultAngularSpeed, M_PI / 4);
    EXPECT_EQ(navigator.defaultViewer.radius, 0.0);
    EXPECT_EQ(navigator.editDepth, 0);
}

// One navigator serves all the cases, so each starts from the viewpoint the case before it left.
// The viewpoint's own tool wins if its bit is set; otherwise levelTool is taken when there is an
// up vector and the roll is small (0.01 passes, 0.2 does not), and defaultTool in the remaining
// cases.
TEST(KxNvNavBase, SettingAViewpointKeepsItsPartsAndFillsTheRest) {
    KxNvNavBase navigator;
    navigator.defaultTool = 602;
    navigator.levelTool = 605;
    navigator.defaultRenderStyle = KxNvViewPoint::eShaded;
    struct Case {
        const char* name;
        uint32_t mask;
        double roll;
        int32_t tool;
    };
    const Case cases[] = {
        {"nothing", 0, 0, 602},
        {"level with an up vector", KxNvViewPoint::eUp, 0.01, 605},
        {"rolled with an up vector", KxNvViewPoint::eUp, 0.2, 602},
        {"own tool", KxNvViewPoint::eUp | KxNvViewPoint::eTool, 0, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxNvViewPoint viewpoint;
        viewpoint.mask = c.mask | KxNvViewPoint::eCamera | KxNvViewPoint::eFocal;
        viewpoint.camera = RolledCamera(c.roll);
        viewpoint.up = {0, 1, 0};
        // Written in all the cases but effective only with eTool in the mask: the first three end
        // with 602 or 605 despite this 400.
        viewpoint.tool = 400;
        viewpoint.focal = 12;
        const KxNvViewPoint before = navigator.viewPoint;
        navigator.SetViewPoint(viewpoint);
        const KxNvViewPoint& set = navigator.viewPoint;
        EXPECT_EQ(set.mask, c.mask | kCompleted | KxNvViewPoint::eFocal);
        // Turntable keeps the camera upright once selected.
        if (set.tool == 605)
            EXPECT_LT(std::fabs(navigator.GetRollAngle()), 1e-7);
        else
            EXPECT_TRUE(set.camera == viewpoint.camera);
        EXPECT_EQ(set.focal, 12.0);
        EXPECT_EQ(set.tool, c.tool);
        EXPECT_EQ(set.render, KxNvViewPoint::eShaded);
        EXPECT_EQ(navigator.editDepth, 0);
        // The edit kept the viewpoint it replaced.
        EXPECT_TRUE(navigator.savedViewPoint.IsEqual(before, KxNvViewPoint::eAllParts));
    }
}

TEST(KxNvNavBase, RollIsMeasuredAgainstTheHorizontal) {
    const KxNvNavBase navigator;
    KxNvViewPoint viewpoint;
    viewpoint.camera = RolledCamera(0.3);
    EXPECT_NEAR(navigator.GetRollAngleOf(viewpoint), -0.3, 1e-12);
    viewpoint.camera = RolledCamera(-0.3);
    EXPECT_NEAR(navigator.GetRollAngleOf(viewpoint), 0.3, 1e-12);
    // Looking straight down the up vector the camera right stands in.
    viewpoint.mask = KxNvViewPoint::eUp;
    // With up along Z and the view along -Z their cross product is zero, so no horizontal can be
    // derived from them. The result is the right axis of the camera set last, which was turned by
    // -0.3: (cos 0.3, -sin 0.3, 0).
    viewpoint.up = {0, 0, 1};
    const KxLVec3f right = navigator.GetHorizontalRightOf(viewpoint, true);
    EXPECT_NEAR(right.x, std::cos(0.3), 1e-12);
    EXPECT_NEAR(right.y, -std::sin(0.3), 1e-12);
    EXPECT_NEAR(right.z, 0.0, 1e-12);
}

TEST(KxNvNavBase, DefaultsScaleToAnotherUnitAndTheModeNamesTheTool) {
    KxNvNavBase navigator;
    // Without a scene box the fit at each edit's close would put near and far back to 1 and 10.
    navigator.autoClip = 0;
    navigator.SetNavigationMode(2);
    navigator.ScaleDefaults(1000.0);
    EXPECT_EQ(navigator.viewPoint.tool, 602);
    EXPECT_EQ(navigator.viewPoint.camera.position.z, 1000.0);
    EXPECT_EQ(navigator.viewPoint.camera.near, 1000.0);
    EXPECT_EQ(navigator.viewPoint.camera.far, 10000.0);
    EXPECT_EQ(navigator.viewPoint.camera.height, KxNvCamera().height);  // a perspective angle
    EXPECT_EQ(navigator.defaultLinearSpeed, 1000.0);
    EXPECT_DOUBLE_EQ(navigator.defaultViewer.height, 1800.0);
    // Index 6 is no tool.
    navigator.SetNavigationMode(6);
    EXPECT_EQ(navigator.viewPoint.tool, 0);
    // An orthographic camera's height is a length.
    KxNvViewPoint ortho;
    ortho.camera.projection = 1;
    ortho.camera.height = 4;
    // Scales the viewpoint passed in, in place and without a navigator: height 4 becomes 2, and
    // the default eye at z = 1 moves to 0.5.
    KxNvNavBase::ScaleViewPoint(&ortho, 0.5);
    EXPECT_EQ(ortho.camera.height, 2.0);
    EXPECT_EQ(ortho.camera.position.z, 0.5);
}

TEST(KxNvNavBase, TheLinearSpeedFollowsTheSceneBox) {
    KxNvNavBase navigator;
    navigator.sceneBox = {{0, 0, 0}, {30, 40, 0}};
    navigator.ResetLinearSpeed();
    // The diagonal is sqrt(30 * 30 + 40 * 40) = 50, and the speed is a thirtieth of it.
    EXPECT_DOUBLE_EQ(navigator.defaultLinearSpeed, 50.0 / 30.0);
    // A minimum above the maximum makes the box empty. The speed then goes back to 1 instead of
    // keeping the 50 / 30 from above.
    navigator.sceneBox = {{1, 1, 1}, {0, 0, 0}};
    navigator.ResetLinearSpeed();
    EXPECT_EQ(navigator.defaultLinearSpeed, 1.0);
}

// The host's hooks, recording their calls.
struct Hooks {
    int changes = 0;
    int clips = 0;
    int probes = 0;
    // -1 means that no change has been reported yet; the tests expect 0, 1 and 7 from real
    // reports.
    int32_t reason = -1;
    KxNvViewPoint saved;
    // What AnswerProbe will return. A negative distance tells the navigator that nothing was hit.
    double answer = -1;
    int32_t probeMode = -1;
    KxLBox2f probeRect = {};
    std::string heard;  // listener names in call order
};

// Copies the saved viewpoint, so a test can still compare it after the navigator has moved on.
void RecordChange(const KxNvViewPoint& saved, const KxNvViewPoint&, int32_t reason, void* data) {
    Hooks* hooks = static_cast<Hooks*>(data);
    ++hooks->changes;
    hooks->reason = reason;
    hooks->saved = saved;
}

// Leaves the viewpoint untouched, so with this hook installed near and far keep their values and
// whole cameras can be compared for equality.
void RecordClip(KxNvNavBase*, KxNvViewPoint*, void* data) {
    ++static_cast<Hooks*>(data)->clips;
}

// Returns the prepared answer whatever it is asked, and keeps the mode and rectangle of the latest
// call only. A test sets hooks.answer before the call that measures.
double AnswerProbe(KxNvNavBase*, int32_t mode, const KxLBox2f& rect, void* data) {
    Hooks* hooks = static_cast<Hooks*>(data);
    ++hooks->probes;
    hooks->probeMode = mode;
    hooks->probeRect = rect;
    return hooks->answer;
}

// Pairs a shared log with a name, so that several registrations of RecordListener write into one
// string and their order can be read from it. The address of the Listener is the data that tells
// the registrations apart.
struct Listener {
    Hooks* hooks;
    char name;
};

// data must point to a Listener here, not to a Hooks as in the callbacks above.
void RecordListener(KxNvNavBase*, const KxNvViewPoint&, void* data) {
    const Listener* listener = static_cast<Listener*>(data);
    listener->hooks->heard += listener->name;
}

// Hands the address of hooks over as user data, so hooks must stay alive for as long as the
// navigator may report. The focal probe is installed separately because it changes the distances
// the navigator computes.
void InstallCallbacks(KxNvNavBase* nav, Hooks* hooks) {
    nav->changeCallback = RecordChange;
    nav->changeData = hooks;
    nav->clipCallback = RecordClip;
    nav->clipData = hooks;
}

void InstallProbe(KxNvNavBase* nav, Hooks* hooks) {
    nav->focalProbe = AnswerProbe;
    nav->focalProbeData = hooks;
}

// Reference vector arithmetic, independent of the engine's rotations.
KxLVec3f Add(const KxLVec3f& a, const KxLVec3f& b, double s = 1.0) {
    // s scales b alone: Add(p, v, 5) is the point 5 along v from p, and Add(p, pivot, -1) is the
    // difference p - pivot.
    return {a.x + b.x * s, a.y + b.y * s, a.z + b.z * s};
}
double Dot(const KxLVec3f& a, const KxLVec3f& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// Right-handed: X cross Y is Z. In the same way the view crossed with up gives the camera's right.
KxLVec3f Cross(const KxLVec3f& a, const KxLVec3f& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// The argument must not be zero, since its length is the divisor.
KxLVec3f Unit(const KxLVec3f& a) {
    const double length = std::sqrt(Dot(a, a));
    return {a.x / length, a.y / length, a.z / length};
}
// Rodrigues' formula about a unit axis.
KxLVec3f Turned(const KxLVec3f& v, const KxLVec3f& axis, double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    // The sum of v * cos, (axis cross v) * sin and the share of v along the axis times 1 - cos.
    // The axis must have length 1, or the result is stretched. X turned about Z by a quarter turn
    // gives Y.
    return Add(Add(Add({0, 0, 0}, v, c), Cross(axis, v), s), axis, Dot(axis, v) * (1 - c));
}

// Compares each component separately, so a failure names the coordinate. A tolerance of 0 asks for
// equal numbers, which some tests use to show that a point was not moved at all.
void ExpectNear(const KxLVec3f& actual, const KxLVec3f& expected, double tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Writes the part directly and outside an edit, so no callback runs and nothing is saved. Without
// the bit the value would be ignored and the navigator would measure a distance of its own.
void GiveFocal(KxNvViewPoint* viewpoint, double focal) {
    viewpoint->focal = focal;
    viewpoint->mask |= KxNvViewPoint::eFocal;
}

void GiveUp(KxNvViewPoint* viewpoint, const KxLVec3f& up) {
    viewpoint->up = up;
    viewpoint->mask |= KxNvViewPoint::eUp;
}

// One NaN or infinity in the position, rotation, height, near or far is enough to return false.
// The projection is left out, as it only selects a mode.
bool IsFiniteCamera(const KxNvCamera& camera) {
    const double values[] = {camera.position.x, camera.position.y, camera.position.z, camera.rotation.x,
                             camera.rotation.y, camera.rotation.z, camera.rotation.w, camera.height,
                             camera.near,       camera.far};
    for (double v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

// rotation about axis by angle, then the same about the camera's view direction by roll.
KxNvCamera TurnedCamera(const KxLVec3f& axis, double angle, double roll) {
    KxNvCamera camera;
    KxLRotationSetAxisAngle(&camera.rotation, &axis, angle);
    // Read after the first turn, so the roll goes about the camera's new view direction. The
    // default direction -Z would swing the view as well as roll it.
    const KxLVec3f view = camera.GetViewDir();
    KxLRotation q;
    KxLRotationSetAxisAngle(&q, &view, roll);
    // A copy, so that the input stays intact while the product is written into camera.rotation.
    const KxLRotation first = camera.rotation;
    KxLRotationMultiply(&first, &camera.rotation, &q);
    return camera;
}

// Initialise and Terminate keep a count. The first Initialise registers and returns true, the
// second only raises the count to 2, and the second Terminate brings it back to 0 and removes the
// component. KxNvViewPoint is registered along with KxNvNavBase.
TEST(KxNvNavBase, RegistersItsComponentOverTheViewpoint) {
    // Holds only if tests run earlier in the same process balanced their calls. ASSERT ends the
    // test here, since the counts below would be off as well.
    ASSERT_EQ(KxNvNavBase::IsInitialised(), 0);
    EXPECT_TRUE(KxNvNavBase::Initialise());
    EXPECT_FALSE(KxNvNavBase::Initialise());
    EXPECT_EQ(KxNvNavBase::IsInitialised(), 2);
    EXPECT_NE(KxUComponent::Find("KxNvNavBase"), nullptr);
    EXPECT_NE(KxUComponent::Find("KxNvViewPoint"), nullptr);
    KxNvNavBase::Terminate();
    KxNvNavBase::Terminate();
    EXPECT_EQ(KxNvNavBase::IsInitialised(), 0);
    EXPECT_EQ(KxUComponent::Find("KxNvViewPoint"), nullptr);
}

// The listener lists live in the engine's memory.
class KxNvNavBaseListeners : public ::testing::Test {
protected:
    // Runs before the test body, and TearDown after it, so a navigator local to the body is
    // destroyed while the component is still initialised. The pair also leaves the count as it
    // found it.
    void SetUp() override { KxNvNavBase::Initialise(); }
    void TearDown() override { KxNvNavBase::Terminate(); }
};

TEST_F(KxNvNavBaseListeners, OnlyTheOutermostCloseReports) {
    KxNvNavBase nav;
    Hooks hooks;
    InstallCallbacks(&nav, &hooks);
    Listener listener = {&hooks, 'L'};
    nav.AddListener(RecordListener, &listener);
    const KxNvViewPoint before = nav.viewPoint;
    nav.BeginEdit();
    nav.BeginEdit();
    // The pan opens and closes a third level of its own. After that and the inner close the outer
    // bracket is still open, so both the report and the clipping fit have to wait.
    nav.PanRightBy(1.0);
    nav.EndEdit(0);
    EXPECT_EQ(hooks.changes, 0);
    EXPECT_EQ(hooks.clips, 0);
    // The reason of the outermost close is the one reported; the 0 of the inner close is dropped.
    nav.EndEdit(7);
    EXPECT_EQ(hooks.changes, 1);
    EXPECT_EQ(hooks.clips, 1);
    EXPECT_EQ(hooks.reason, 7);
    EXPECT_TRUE(hooks.saved.IsEqual(before, KxNvViewPoint::eAllParts));
    EXPECT_EQ(hooks.heard, "L");

    // A bracket that changes nothing still fits near and far, and reports nothing.
    nav.BeginEdit();
    nav.EndEdit(0);
    EXPECT_EQ(hooks.clips, 2);
    EXPECT_EQ(hooks.changes, 1);
    EXPECT_EQ(hooks.heard, "L");

    // A close without an open bracket does nothing, and later brackets still report.
    nav.EndEdit(0);
    EXPECT_EQ(nav.editDepth, 0);
    EXPECT_EQ(hooks.clips, 2);
    nav.PanUpBy(1.0);
    EXPECT_EQ(hooks.changes, 2);
    EXPECT_EQ(hooks.reason, 0);
    EXPECT_EQ(hooks.heard, "LL");
}

TEST_F(KxNvNavBaseListeners, RunLastAddedFirst) {
    Hooks hooks;
    Listener a = {&hooks, 'A'}, b = {&hooks, 'B'}, c = {&hooks, 'C'};
    KxNvNavBase nav;
    nav.AddListener(RecordListener, &a);
    nav.AddListener(RecordListener, &b);
    nav.AddListener(RecordListener, &c);
    nav.PanRightBy(1.0);
    EXPECT_EQ(hooks.heard, "CBA");

    // Of a pair added twice the later one goes.
    hooks.heard.clear();
    KxNvNavBase twice;
    twice.AddListener(RecordListener, &a);
    twice.AddListener(RecordListener, &b);
    twice.AddListener(RecordListener, &a);
    // A listener is found by function and data together, so &c finds nothing although
    // RecordListener is registered. Removing the last of A, B, A leaves A, B, which runs as BA;
    // removing the first would have given AB.
    EXPECT_TRUE(twice.RemoveListener(RecordListener, &a));
    EXPECT_FALSE(twice.RemoveListener(RecordListener, &c));
    twice.PanRightBy(1.0);
    EXPECT_EQ(hooks.heard, "BA");
}

// Passes the navigator's own savedViewPoint to SetViewPoint. At depth 0 the edit inside that call
// saves the current viewpoint over its own argument, so the argument has to be read before that
// happens. At depth 1 the open bracket already holds the save, and the nested edit leaves it
// alone.
TEST(KxNvNavBase, ASavedViewpointCanBeSetBackAtAnyDepth) {
    for (int depth = 0; depth <= 1; ++depth) {
        SCOPED_TRACE(depth);
        KxNvNavBase nav;
        nav.PanRightBy(2.0);
        if (depth == 0) nav.PanUpBy(3.0);  // savedViewPoint now holds the state after the pan right
        for (int i = 0; i < depth; ++i) nav.BeginEdit();
        if (depth == 1) nav.PanUpBy(3.0);
        KxNvViewPoint expected = nav.savedViewPoint;
        // SetViewPoint fills missing parts such as the viewer before storing, so the expected copy
        // is completed the same way. It is taken beforehand because the call may overwrite
        // savedViewPoint.
        nav.CompleteViewPoint(&expected);
        nav.SetViewPoint(nav.savedViewPoint);
        for (int i = 0; i < depth; ++i) nav.EndEdit(0);
        EXPECT_EQ(nav.editDepth, 0);
        EXPECT_TRUE(nav.viewPoint.IsEqual(expected, KxNvViewPoint::eAllParts));
        EXPECT_EQ(nav.viewPoint.camera.position.x, 2.0);
        EXPECT_EQ(nav.viewPoint.camera.position.y, 0.0);
    }
}

TEST(KxNvNavBase, AFilledPartIsReportedOnce) {
    KxNvNavBase nav;
    Hooks hooks;
    InstallCallbacks(&nav, &hooks);
    // Reading the speed fills the missing linear part from the default inside an edit of its own,
    // so even a getter can report a change. The second read finds the bit set and reports nothing.
    EXPECT_EQ(nav.GetLinearSpeed(), 1.0);
    EXPECT_TRUE(nav.viewPoint.Has(KxNvViewPoint::eLinear));
    EXPECT_EQ(hooks.changes, 1);
    EXPECT_FALSE(hooks.saved.Has(KxNvViewPoint::eLinear));
    nav.GetLinearSpeed();
    EXPECT_EQ(hooks.changes, 1);
    // The angular and up parts are both filled while the bracket is open, and its close reports
    // them as one change.
    nav.BeginEdit();
    EXPECT_EQ(nav.GetAngularSpeed(), std::numbers::pi / 4);
    nav.GetWorldUp();
    EXPECT_EQ(hooks.changes, 1);
    nav.EndEdit(0);
    EXPECT_EQ(hooks.changes, 2);
    EXPECT_TRUE(nav.viewPoint.Has(KxNvViewPoint::eAngular | KxNvViewPoint::eUp));
    EXPECT_EQ(nav.viewPoint.up.y, 1.0);
}

TEST(KxNvNavBase, TheFocalDistanceIsMeasuredAndNeverNearerThanNear) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        bool probe;
        double answer;
        double expected;
    };
    // A negative, NaN or infinite answer counts as a miss. In this empty scene a miss ends at the
    // near plane, 0.5, which also lifts the hit at 0.2; the hit at 3 stays as measured.
    const Case cases[] = {
        {"no probe, empty scene", false, 0, 0.5},
        {"a hit in front of the near plane", true, 0.2, 0.5},
        {"a hit beyond it", true, 3.0, 3.0},
        {"nothing hit", true, -1.0, 0.5},
        {"a NaN answer", true, nan, 0.5},
        {"an infinite answer", true, std::numeric_limits<double>::infinity(), 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxNvNavBase nav;
        // Storing the distance closes an edit, and its fit would move near away from 0.5, the
        // lower bound under test.
        nav.autoClip = 0;
        nav.viewPoint.camera.near = 0.5;
        Hooks hooks;
        hooks.answer = c.answer;
        if (c.probe) InstallProbe(&nav, &hooks);
        EXPECT_EQ(nav.GetFocalDistance(), c.expected);
        EXPECT_TRUE(nav.viewPoint.Has(KxNvViewPoint::eFocal));
        EXPECT_EQ(hooks.probes, c.probe ? 1 : 0);
        if (!c.probe) continue;
        EXPECT_EQ(hooks.probeMode, 0);
        // The distance is measured in a window 0.1 wide and high around the centre (0.5, 0.5), not
        // at a single point.
        EXPECT_EQ(hooks.probeRect.min.x, 0.45);
        EXPECT_EQ(hooks.probeRect.min.y, 0.45);
        EXPECT_EQ(hooks.probeRect.max.x, 0.55);
        EXPECT_EQ(hooks.probeRect.max.y, 0.55);
    }

    // With a scene and no probe: halfway between near and far for mode 0, 0 for the others.
    KxNvNavBase nav;
    nav.autoClip = 0;
    nav.SetSceneBox({{0, 0, 0}, {1, 1, 1}});
    nav.viewPoint.camera.near = 2;
    nav.viewPoint.camera.far = 8;
    // (2 + 8) / 2 = 5. The bool asks for the near plane as a lower bound: mode 1 gives 0 without
    // it and 2 with it.
    EXPECT_EQ(nav.DefaultFocalDistance({0.5, 0.5}, false, 0), 5.0);
    EXPECT_EQ(nav.DefaultFocalDistance({0.5, 0.5}, false, 1), 0.0);
    EXPECT_EQ(nav.DefaultFocalDistance({0.5, 0.5}, true, 1), 2.0);
    EXPECT_EQ(nav.ComputeFocalDistance({{0, 0}, {1, 1}}, false, 3), 0.0);
    // A probe is asked for the point, with the mode passed through; unclamped answers stay.
    Hooks hooks;
    hooks.answer = 1.5;
    InstallProbe(&nav, &hooks);
    // The lower bound is off, so 1.5 comes back although near is 2. ComputeFocalDistance below
    // asks for the bound and gets 2.
    EXPECT_EQ(nav.DefaultFocalDistance({0.25, 0.75}, false, 4), 1.5);
    EXPECT_EQ(hooks.probeMode, 4);
    EXPECT_EQ(hooks.probeRect.min.x, 0.25);
    EXPECT_EQ(hooks.probeRect.max.y, 0.75);
    EXPECT_EQ(nav.ComputeFocalDistance({{0, 0}, {1, 1}}, true, 0), 2.0);
}

TEST(KxNvNavBase, AFixedPivotStaysWhereItWasStored) {
    // With fixedPivot the first GetFocalPoint stores the world point (0, 0, 1 - 5) together with
    // its bit, and the later call returns it. Otherwise the point follows from the camera, so a
    // pan of 1.0 at the default speed of 1 carries it to x = 1.
    for (int32_t fixed = 0; fixed <= 1; ++fixed) {
        SCOPED_TRACE(fixed);
        KxNvNavBase nav;
        nav.fixedPivot = fixed;
        GiveFocal(&nav.viewPoint, 5);
        ExpectNear(nav.GetFocalPoint(), {0, 0, -4}, 0);
        EXPECT_EQ(nav.viewPoint.Has(KxNvViewPoint::eFocalPoint), fixed == 1);
        nav.PanRight(1.0);
        ExpectNear(nav.GetFocalPoint(), {fixed ? 0.0 : 1.0, 0, -4}, 1e-15);
    }
}

TEST(KxNvNavBase, ToolsApplyTheirRulesAtTheEndOfAnEdit) {
    // Walking needs a perspective camera.
    KxNvNavBase walk;
    walk.viewPoint.camera.projection = 1;
    walk.viewPoint.camera.height = 2;
    walk.SetTool(603);
    EXPECT_EQ(walk.viewPoint.tool, 603);
    EXPECT_TRUE(walk.viewPoint.camera.IsPerspective());

    // Turntable keeps the camera upright.
    KxNvNavBase turntable;
    // 602 lets a roll stand, which gives the switch to 605 something to level.
    turntable.SetTool(602);
    turntable.RollBy(0.3);
    EXPECT_NEAR(turntable.GetRollAngle(), 0.3, 1e-12);
    turntable.SetTool(605);
    const KxLVec3f right = turntable.viewPoint.camera.GetRightDir();
    const KxLVec3f horizontal = turntable.GetHorizontalRight(false);
    // A dot product within 1e-12 of 1 still allows an angle of about 1.4e-6, since the cosine is
    // nearly 1 - angle * angle / 2. The roll check after it is therefore the tighter one.
    EXPECT_NEAR(Dot(right, horizontal), 1.0, 1e-12);
    EXPECT_LT(std::fabs(turntable.GetRollAngle()), 1e-7);

    // Examine keeps a roll; an id that is no tool is stored as 0.
    KxNvNavBase examine;
    examine.SetTool(602);
    examine.RollBy(0.3);
    examine.SetTool(602);
    EXPECT_NEAR(examine.GetRollAngle(), 0.3, 1e-12);
    examine.SetTool(9999);
    EXPECT_EQ(examine.viewPoint.tool, 0);
    EXPECT_TRUE(examine.viewPoint.Has(KxNvViewPoint::eTool));
}

TEST(KxNvNavBase, AligningUpTurnsAboutAFixedPivot) {
    // Upside down is turned upright.
    KxNvNavBase flipped;
    // Half a turn puts the camera's up at (0, -1, 0), exactly opposite to the goal. The cross
    // product of the two is zero, so the axis for turning back cannot come from them.
    flipped.RollBy(std::numbers::pi);
    flipped.AlignUpEdit();
    ExpectNear(flipped.viewPoint.camera.GetUpDir(), {0, 1, 0}, 1e-12);
    ExpectNear(flipped.viewPoint.camera.position, {0, 0, 1}, 0);

    // The eye, off the line through the pivot along the view, turns with the camera about it.
    KxNvNavBase nav;
    nav.fixedPivot = 1;
    GiveFocal(&nav.viewPoint, 5);
    // Called for its effect: it stores the pivot (0, 0, -4) while the eye is still at x = 0,
    // before the pan takes the eye off that line.
    nav.GetFocalPoint();
    nav.PanRightBy(1.0);
    nav.RollBy(0.3);
    nav.ResetRoll();
    EXPECT_LT(std::fabs(nav.GetRollAngle()), 1e-7);
    // The eye stood at (1, 0, 1) before the reset. Levelling turns it by 0.3 about the line
    // through the pivot along Z, so it stays 1 away from that line and ends at (cos 0.3, sin 0.3,
    // 1).
    ExpectNear(nav.viewPoint.camera.position, {std::cos(0.3), std::sin(0.3), 1}, 1e-12);
    ExpectNear(nav.GetFocalPoint(), {0, 0, -4}, 0);
}

TEST(KxNvNavBase, WholeReplacementsCloseWithReasonOne) {
    KxNvNavBase nav;
    Hooks hooks;
    InstallCallbacks(&nav, &hooks);
    KxNvViewPoint viewpoint;
    viewpoint.mask = KxNvViewPoint::eCamera;
    viewpoint.camera.position = {3, 4, 2};
    nav.SetViewPoint(viewpoint);
    // Setting the camera and filling the missing parts happen in one edit, so they make one
    // report.
    EXPECT_EQ(hooks.changes, 1);
    EXPECT_EQ(hooks.reason, 1);

    // An empty scene leaves the camera; the focal distance is the depth of (0.5, 0.5, 0.5).
    const KxNvCamera camera = nav.viewPoint.camera;
    nav.ZoomToScene();
    // Equality covers near and far too, which holds because RecordClip stands in for the fit.
    EXPECT_TRUE(nav.viewPoint.camera == camera);
    EXPECT_EQ(nav.viewPoint.focal, 1.5);
    EXPECT_TRUE(nav.viewPoint.Has(KxNvViewPoint::eFocal));
    EXPECT_EQ(hooks.changes, 2);
    EXPECT_EQ(hooks.reason, 1);

    // A scene is framed, its centre in focus.
    KxNvNavBase framed;
    framed.SetSceneBox({{0, 0, 0}, {2, 2, 2}});
    framed.ZoomToScene();
    const KxNvCamera& zoomed = framed.viewPoint.camera;
    EXPECT_NEAR(zoomed.position.x, 1.0, 1e-12);
    EXPECT_NEAR(zoomed.position.y, 1.0, 1e-12);
    // The eye must stand in front of the box face at z = 2. The focal distance then runs on to the
    // centre at z = 1.
    EXPECT_GT(zoomed.position.z, 2.0);
    EXPECT_NEAR(framed.viewPoint.focal, zoomed.position.z - 1.0, 1e-12);
}

TEST(KxNvNavBase, NearAndFarFollowTheSceneOrTheClipCallback) {
    KxNvNavBase nav;
    nav.viewPoint.camera.position = {0, 0, 10};
    nav.SetSceneBox({{-1, -1, -1}, {1, 1, 1}});
    // Seen from z = 10 the box lies between depths 9 and 11. The fit widens that range by a
    // thousandth at each end, so the front and back faces fall inside the planes.
    EXPECT_NEAR(nav.viewPoint.camera.near, 9 * 0.999, 1e-12);
    EXPECT_NEAR(nav.viewPoint.camera.far, 11 * 1.001, 1e-12);
    // A fixed near plane.
    nav.SetNearClip(2, 4.0);
    EXPECT_EQ(nav.viewPoint.camera.near, 4.0);
    EXPECT_EQ(nav.nearMode, 2);

    // The callback takes the fit's place, for the current viewpoint and for any other.
    Hooks hooks;
    InstallCallbacks(&nav, &hooks);
    nav.viewPoint.camera.position = {0, 0, 20};
    // Switches off only the fit at an edit's close. The two explicit calls below still reach the
    // callback, while the empty bracket after them leaves the count at 2.
    nav.autoClip = 0;
    nav.FitClippingPlanes();
    EXPECT_EQ(hooks.clips, 1);
    EXPECT_EQ(nav.viewPoint.camera.near, 4.0);
    KxNvViewPoint other;
    nav.FitClippingPlanesOf(&other);
    EXPECT_EQ(hooks.clips, 2);
    nav.BeginEdit();
    nav.EndEdit(0);
    EXPECT_EQ(hooks.clips, 2);

    // Speeds follow a new scene.
    EXPECT_NEAR(nav.SetSceneBoxAndSpeeds({{0, 0, 0}, {30, 40, 0}}), 50.0 / 30.0, 1e-15);
    EXPECT_EQ(nav.defaultAngularSpeed, std::numbers::pi / 4);
}

TEST(KxNvNavBase, TiltStopsShortOfStraightUp) {
    KxNvNavBase nav;
    GiveFocal(&nav.viewPoint, 5);
    // pi is cut to pi / 2 - 0.001. At pi / 2 the view would be parallel to the up vector, and
    // their cross product would give no horizontal right.
    nav.SetTiltAngle(std::numbers::pi);
    EXPECT_NEAR(nav.GetTiltAngle(), std::numbers::pi / 2 - 0.001, 1e-12);
    EXPECT_FALSE(nav.viewPoint.Has(KxNvViewPoint::eFocal));
    nav.SetTiltAngle(-0.25);
    EXPECT_NEAR(nav.GetTiltAngle(), -0.25, 1e-12);
    // The viewpoint's own limits hold.
    nav.viewPoint.tiltMin = -0.1;
    nav.viewPoint.tiltMax = 0.2;
    // The one bit puts both limits into force, in place of the wide range that let -0.25 through
    // above.
    nav.viewPoint.mask |= KxNvViewPoint::eTilt;
    nav.SetTiltAngle(1.0);
    EXPECT_NEAR(nav.GetTiltAngle(), 0.2, 1e-12);
    // Relative to the current 0.2 this asks for -0.8, and the lower limit stops it at -0.1.
    nav.TiltBy(-1.0);
    EXPECT_NEAR(nav.GetTiltAngle(), -0.1, 1e-12);
    // A roll is set from the horizontal.
    nav.SetRollAngle(0.4);
    EXPECT_NEAR(nav.GetRollAngle(), 0.4, 1e-9);
    // The angle is absolute: after 0.4 the result is -0.1, not 0.3.
    nav.SetRollAngle(-0.1);
    EXPECT_NEAR(nav.GetRollAngle(), -0.1, 1e-9);
}

TEST(KxNvNavBase, TheFocalPlaneKeepsItsSizeAcrossProjections) {
    KxNvNavBase nav;
    nav.autoClip = 0;
    KxNvCamera& camera = nav.viewPoint.camera;
    camera.near = 3;
    camera.far = 10;
    camera.height = std::numbers::pi / 4;
    GiveFocal(&nav.viewPoint, 5);
    // The orthographic height becomes the height of the focal plane at distance 5, 2 * 5 * tan(pi
    // / 8) or about 4.14. The angle moves to the fov part, because camera.height now holds a
    // length.
    nav.SetProjection(1);
    EXPECT_FALSE(camera.IsPerspective());
    EXPECT_NEAR(camera.height, 2 * 5 * std::tan(std::numbers::pi / 8), 1e-15);
    EXPECT_EQ(nav.viewPoint.fov, std::numbers::pi / 4);
    EXPECT_TRUE(nav.viewPoint.Has(KxNvViewPoint::eFov));

    // Halves the visible height to about 2.07. The restored angle of pi / 4 shows that height from
    // 2.5 away instead of 5, so the eye moves 2.5 forward and both planes come nearer by as much:
    // near from 3 to 0.5, far from 10 to 7.5.
    camera.height /= 2;
    // Lies in the focal plane at z = 1 - 5, the depth whose size on screen the switch preserves.
    const KxLBox3f square = {{-0.5, -0.5, -4}, {0.5, 0.5, -4}};
    const KxLBox2f before = camera.GetScreenRect(square, 0);
    ASSERT_FALSE(KxLBox2fIsEmpty(&before));
    nav.SetProjection(0);
    EXPECT_TRUE(camera.IsPerspective());
    EXPECT_EQ(camera.height, std::numbers::pi / 4);
    ExpectNear(camera.position, {0, 0, 1 - 2.5}, 1e-12);
    EXPECT_NEAR(camera.near, 0.5, 1e-12);
    EXPECT_NEAR(camera.far, 7.5, 1e-12);
    EXPECT_FALSE(nav.viewPoint.Has(KxNvViewPoint::eFocal));
    const KxLBox2f after = camera.GetScreenRect(square, 0);
    EXPECT_NEAR(after.min.x, before.min.x, 1e-9);
    EXPECT_NEAR(after.min.y, before.min.y, 1e-9);
    EXPECT_NEAR(after.max.x, before.max.x, 1e-9);
    EXPECT_NEAR(after.max.y, before.max.y, 1e-9);
    // Unchanged projections change nothing.
    const KxNvCamera kept = camera;
    nav.SetProjection(0);
    EXPECT_TRUE(camera == kept);
}

TEST(KxNvNavBase, OnlyAnAngleStrictlyInsideZeroAndPiIsTakenBack) {
    const double pi = std::numbers::pi;
    // Going back to perspective divides by the tangent of half the angle: at 0 that is a division
    // by zero, and at pi the tangent has no finite value. These two, the negative angle and the
    // NaN give way to pi / 4, while 0.5 is used.
    const double stored[] = {0.0, pi, -1.0, std::numeric_limits<double>::quiet_NaN(), 0.5};
    for (double fov : stored) {
        SCOPED_TRACE(fov);
        KxNvNavBase nav;
        KxNvCamera& camera = nav.viewPoint.camera;
        camera.projection = 1;
        camera.height = 2;
        nav.viewPoint.fov = fov;
        nav.viewPoint.mask |= KxNvViewPoint::eFov;
        nav.SetProjection(0);
        EXPECT_EQ(camera.height, fov == 0.5 ? 0.5 : pi / 4);
        EXPECT_TRUE(IsFiniteCamera(camera));
    }
}

TEST(KxNvNavBase, SnapsTheHorizontalFrameThenTheAxes) {
    // About 0.087, inside the snapping angle of 0.2 passed below. The pitch of pi / 4 is outside
    // it.
    const double yaw = 5 * std::numbers::pi / 180;
    const double down = std::sqrt(0.5);
    struct Case {
        const char* name;
        bool up;
        double roll;
        double pitch;  // looking down by this angle, beyond the snapping angle
    };
    const Case cases[] = {
        {"no up part", false, 0, 0},
        {"an up part", true, 0, 0},
        // Its horizontal right takes the roll away, and the world axes are offered after it.
        {"an up part, rolled", true, 0.1, 0},
        // The view snaps to nothing: only the axes offered after the horizontal right turn the camera.
        {"an up part, looking down", true, 0, std::numbers::pi / 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxNvNavBase nav;
        KxNvCamera& camera = nav.viewPoint.camera;
        camera = TurnedCamera({0, 1, 0}, yaw, c.roll);
        if (c.pitch != 0) {
            // The horizontal share of the view, which keeps the direction at unit length while it
            // is tipped down. The yaw remains, so the right axis is still 5 degrees off X and
            // close enough to snap.
            const double h = std::cos(c.pitch);
            camera.SetOrientation({-std::sin(yaw) * h, -std::sin(c.pitch), -std::cos(yaw) * h}, {0, 1, 0});
        }
        camera.position = {1, 2, 3};
        GiveFocal(&nav.viewPoint, 5);
        if (c.up) {
            GiveUp(&nav.viewPoint, {0, 1, 0});
        }
        // Taken before the snap, which turns the camera about this point: the eye moves, and the
        // point 5 ahead of it does not.
        const KxLVec3f focus = nav.GetFocalPoint();
        nav.SnapToAxes(0.2);
        ExpectNear(camera.GetViewDir(), c.pitch != 0 ? KxLVec3f{0, -down, -down} : KxLVec3f{0, 0, -1}, 1e-12);
        ExpectNear(camera.GetRightDir(), {1, 0, 0}, 1e-12);
        ExpectNear(nav.GetFocalPoint(), focus, 1e-12);
    }
    // Nothing within the angle: the camera stays.
    KxNvNavBase far;
    far.viewPoint.camera = TurnedCamera({0, 1, 0}, 0.5, 0);
    const KxNvCamera before = far.viewPoint.camera;
    far.SnapToAxes(0.2);
    ExpectNear(far.viewPoint.camera.GetViewDir(), before.GetViewDir(), 1e-15);
}

TEST(KxNvNavBase, AViewDirectionFindsItsRightAxis) {
    struct Case {
        const char* name;
        KxLVec3f direction;
        KxLVec3f up;
        bool viewpointUp;
        KxLVec3f right;
    };
    // Each row disables the up vectors tried before its own: the given one, the viewpoint's, world
    // Y, then world Z. A candidate that is zero or parallel to the direction is passed over, as it
    // yields no right axis. In the second row the view -Y is parallel to the given Y, so the
    // viewpoint's X is used, and -Y cross X gives a right of +Z.
    const Case cases[] = {
        {"the given up", {2, 0, 0}, {0, 3, 0}, false, {0, 0, 1}},
        {"the viewpoint's up", {0, -1, 0}, {0, 1, 0}, true, {0, 0, 1}},
        {"the world's Y", {1, 0, 0}, {1, 0, 0}, false, {0, 0, 1}},
        {"the world's Z", {0, -1, 0}, {0, 0, 0}, false, {-1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxNvNavBase nav;
        nav.viewPoint.camera.position = {1, 2, 3};
        GiveFocal(&nav.viewPoint, 4);
        if (c.viewpointUp) {
            GiveUp(&nav.viewPoint, {1, 0, 0});
        }
        const KxLVec3f focus = nav.GetFocalPoint();
        // Direction and up need not have unit length: (2, 0, 0) with (0, 3, 0) works like the
        // plain X and Y axes.
        nav.SetViewDirection(c.direction, c.up, true);
        const KxNvCamera& camera = nav.viewPoint.camera;
        ExpectNear(camera.GetViewDir(), Unit(c.direction), 1e-12);
        ExpectNear(camera.GetRightDir(), c.right, 1e-12);
        ExpectNear(camera.GetUpDir(), Cross(c.right, Unit(c.direction)), 1e-12);
        ExpectNear(nav.GetFocalPoint(), focus, 1e-12);
    }
    // Without keeping the focal point the eye stays.
    KxNvNavBase nav;
    nav.SetViewDirection({0, 0, 1}, {0, 1, 0}, false);
    ExpectNear(nav.viewPoint.camera.position, {0, 0, 1}, 0);
    ExpectNear(nav.viewPoint.camera.GetRightDir(), {-1, 0, 0}, 1e-12);
}

TEST(KxNvNavBase, EachMotionMovesAsItsTableRowSays) {
    const double a = 0.5 * std::numbers::pi / 8;  // x = 0.5 at the angular speed
    const double d = 0.5 * 2;                     // and at the linear speed
    // Pitched up by 0.3 and then rolled by 0.2, so that the camera's, the horizontal and the world
    // axes all differ and a motion along the wrong one shows.
    const KxNvCamera start = TurnedCamera({1, 0, 0}, 0.3, 0.2);
    const KxLVec3f p = {1, 2, 3}, r = start.GetRightDir(), u = start.GetUpDir(), v = start.GetViewDir();
    const KxLVec3f w = {0, 1, 0};
    // The level direction perpendicular to the camera right. Because of the roll it is not v
    // flattened to the ground: r has a Z component, which puts this about 0.06 radians to the
    // side.
    const KxLVec3f forward = Unit(Cross(w, r));  // agrees with v
    // Equal to v cross w, so it is perpendicular to the view and to up and does not depend on the
    // camera's roll.
    const KxLVec3f horizontalRight = Unit(Cross(w, {-v.x, -v.y, -v.z}));
    const KxLVec3f pivot = Add(p, v, 5);
    // Look makes one turn about a combined axis: 0.5 about the camera up and -0.25 about the
    // camera right. The length of that pair times the angular speed is the angle.
    const KxLVec3f look = Unit(Add(Add({0, 0, 0}, r, -0.25), u, 0.5));
    const double lookAngle = std::hypot(0.5, 0.25) * std::numbers::pi / 8;
    // Tilt: level about the camera right, then up about the horizontal right.
    const double tilt = std::acos(Dot(v, forward)) + a;
    // The signed turn about r that brings v level. v and forward are both perpendicular to r, so
    // one rotation is enough. The acos above has no sign, which suits it only because the start
    // camera looks upward.
    const double level = std::atan2(Dot(Cross(v, forward), r), Dot(v, forward));
    const KxLVec3f levelRight = Unit(Cross(w, {-forward.x, -forward.y, -forward.z}));

    struct Case {
        const char* name;
        std::function<void(KxNvNavBase&)> move;
        KxLVec3f position, view, up;
        // Whether the focal distance is still stored afterwards. Moves along the camera's own
        // axes, orbits and the roll keep it; moves along world directions and turns of the view
        // about the eye drop it.
        bool keepsFocal;
        bool orbits;
    };
    // An orbit carries the eye around the pivot 5 ahead and turns view and up by the same
    // rotation, so the pivot stays in the middle of the view.
    const auto orbit = [&](const char* name, std::function<void(KxNvNavBase&)> move, const KxLVec3f& axis,
                           double angle) {
        return Case{name,
                    std::move(move),
                    Add(pivot, Turned(Add(p, pivot, -1), axis, angle)),
                    Turned(v, axis, angle),
                    Turned(u, axis, angle),
                    true,
                    true};
    };
    // The eye stays at p and only the axes turn. The angle is the fixed a, since these rows all
    // pass 0.5.
    const auto turn = [&](const char* name, std::function<void(KxNvNavBase&)> move, const KxLVec3f& axis,
                          bool keepsFocal) {
        return Case{name, std::move(move), p, Turned(v, axis, a), Turned(u, axis, a), keepsFocal, false};
    };
    const Case cases[] = {
        {"Dolly", [](KxNvNavBase& n) { n.Dolly(0.5); }, Add(p, v, d), v, u, true, false},
        {"DollyWorld", [](KxNvNavBase& n) { n.DollyWorld(0.5); }, Add(p, forward, d), v, u, false, false},
        {"PanRight", [](KxNvNavBase& n) { n.PanRight(0.5); }, Add(p, r, d), v, u, true, false},
        {"PanRightWorld", [](KxNvNavBase& n) { n.PanRightWorld(0.5); }, Add(p, Cross(forward, w), d), v, u,
         false, false},
        {"PanUp", [](KxNvNavBase& n) { n.PanUp(0.5); }, Add(p, u, d), v, u, true, false},
        {"PanUpWorld", [](KxNvNavBase& n) { n.PanUpWorld(0.5); }, Add(p, w, d), v, u, false, false},
        orbit(
            "OrbitAboutUp", [](KxNvNavBase& n) { n.OrbitAboutUp(0.5); }, u, a),
        orbit(
            "OrbitAboutWorldUp", [](KxNvNavBase& n) { n.OrbitAboutWorldUp(0.5); }, w, a),
        orbit(
            "OrbitAboutRight", [](KxNvNavBase& n) { n.OrbitAboutRight(0.5); }, r, -a),
        orbit(
            "OrbitAboutHorizontalRight", [](KxNvNavBase& n) { n.OrbitAboutHorizontalRight(0.5); },
            horizontalRight, -a),
        orbit(
            "RotateAboutAxis", [&](KxNvNavBase& n) { n.RotateAboutAxis(w, 0.5); }, w, a),
        orbit(
            "Look",
            [](KxNvNavBase& n) {
                n.Look({0.5, 0.25});
            },
            look, lookAngle),
        turn(
            "Roll", [](KxNvNavBase& n) { n.Roll(0.5); }, v, true),
        turn(
            "Turn", [](KxNvNavBase& n) { n.Turn(0.5); }, u, false),
        turn(
            "TurnWorld", [](KxNvNavBase& n) { n.TurnWorld(0.5); }, w, false),
        turn(
            "Pitch", [](KxNvNavBase& n) { n.Pitch(0.5); }, r, false),
        {"Tilt", [](KxNvNavBase& n) { n.Tilt(0.5); }, p, Turned(forward, levelRight, tilt),
         Turned(Turned(u, r, level), levelRight, tilt), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxNvNavBase nav;
        nav.autoClip = 0;
        KxNvViewPoint& viewpoint = nav.viewPoint;
        viewpoint.camera = start;
        viewpoint.camera.position = p;
        // The speeds differ from the defaults of 1 and pi / 4, so a motion that used a default
        // instead of the viewpoint's own value would land elsewhere. With focal and up given too,
        // nothing has to be measured or filled in.
        viewpoint.linear = 2;
        viewpoint.angular = std::numbers::pi / 8;
        viewpoint.focal = 5;
        viewpoint.up = w;
        viewpoint.mask |=
            KxNvViewPoint::eLinear | KxNvViewPoint::eAngular | KxNvViewPoint::eFocal | KxNvViewPoint::eUp;
        c.move(nav);
        const KxNvCamera& camera = viewpoint.camera;
        ExpectNear(camera.position, c.position, 1e-12);
        ExpectNear(camera.GetViewDir(), c.view, 1e-12);
        ExpectNear(camera.GetUpDir(), c.up, 1e-12);
        EXPECT_EQ(viewpoint.Has(KxNvViewPoint::eFocal), c.keepsFocal);
        if (c.orbits) {
            const KxLVec3f before = Add(p, pivot, -1), after = Add(camera.position, pivot, -1);
            EXPECT_NEAR(Dot(after, after), Dot(before, before), 1e-12);
        }
        EXPECT_EQ(nav.editDepth, 0);
    }
}

TEST(KxNvNavBase, DollyingPastTheFocusMeasuresAgain) {
    KxNvNavBase nav;
    nav.autoClip = 0;
    Hooks hooks;
    hooks.answer = 6;
    InstallProbe(&nav, &hooks);
    nav.viewPoint.linear = 2;
    nav.viewPoint.focal = 5;
    nav.viewPoint.mask |= KxNvViewPoint::eLinear | KxNvViewPoint::eFocal;
    nav.Dolly(1.5);  // 3 of the 4 between the focus and the near plane
    // 5 - 3 = 2 is still beyond near at 1, so the distance stays and the orbit after it needs no
    // probe.
    EXPECT_EQ(nav.viewPoint.focal, 2.0);
    nav.OrbitAboutUp(0.1);
    EXPECT_EQ(hooks.probes, 0);
    // Another 1.5 would leave 0.5, nearer than the near plane, so the part is dropped. The next
    // orbit needs a pivot, asks the probe and stores its answer of 6.
    nav.Dolly(0.75);
    EXPECT_FALSE(nav.viewPoint.Has(KxNvViewPoint::eFocal));
    nav.OrbitAboutUp(0.1);
    EXPECT_EQ(hooks.probes, 1);
    EXPECT_EQ(nav.viewPoint.focal, 6.0);

    // An orthographic camera turns perspective first.
    KxNvNavBase ortho;
    ortho.viewPoint.camera.projection = 1;
    ortho.viewPoint.camera.height = 2;
    ortho.DollyBy(0.1);
    EXPECT_TRUE(ortho.viewPoint.camera.IsPerspective());
    KxNvNavBase kept;
    kept.perspectiveOnDolly = 0;
    kept.viewPoint.camera.projection = 1;
    kept.DollyBy(0.1);
    EXPECT_FALSE(kept.viewPoint.camera.IsPerspective());
}

TEST(KxNvNavBase, NonFiniteInputChangesNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each entry gives one call a NaN, an infinity or a zero vector, which has no direction. A
    // single bad component must be enough to refuse the whole call.
    const std::function<void(KxNvNavBase&)> moves[] = {
        [&](KxNvNavBase& n) { n.Dolly(nan); },
        [&](KxNvNavBase& n) { n.DollyWorldBy(inf); },
        [&](KxNvNavBase& n) { n.PanRightWorld(nan); },
        [&](KxNvNavBase& n) { n.PanUpBy(-inf); },
        [&](KxNvNavBase& n) { n.OrbitAboutWorldUp(nan); },
        [&](KxNvNavBase& n) { n.OrbitAboutHorizontalRightBy(nan); },
        [&](KxNvNavBase& n) {
            n.RotateAboutAxis({nan, 0, 1}, 0.5);
        },
        [&](KxNvNavBase& n) {
            n.RotateAboutAxisBy({0, 0, 0}, 0.5);
        },
        [&](KxNvNavBase& n) {
            n.Look({nan, 0});
        },
        [&](KxNvNavBase& n) { n.Turn(inf); },
        [&](KxNvNavBase& n) { n.PitchBy(nan); },
        [&](KxNvNavBase& n) { n.Tilt(nan); },
        [&](KxNvNavBase& n) { n.SetRollAngle(nan); },
        [&](KxNvNavBase& n) { n.SetTiltAngle(inf); },
        [&](KxNvNavBase& n) {
            n.SetViewDirection({nan, 0, -1}, {0, 1, 0}, true);
        },
        [&](KxNvNavBase& n) {
            n.SetViewDirection({0, 0, -1}, {0, inf, 0}, true);
        },
        [&](KxNvNavBase& n) {
            n.SetViewDirection({0, 0, 0}, {0, 1, 0}, false);
        },
        [&](KxNvNavBase& n) { n.SnapToAxes(nan); },
        [&](KxNvNavBase& n) { n.SetNearClip(1, nan); },
        [&](KxNvNavBase& n) { n.SetFarClip(2, inf); },
        [&](KxNvNavBase& n) { n.SetNearFarRatio(nan); },
    };
    for (size_t i = 0; i < std::size(moves); ++i) {
        SCOPED_TRACE(i);
        KxNvNavBase nav;
        nav.viewPoint.camera = TurnedCamera({1, 0, 0}, 0.3, 0.2);
        // Puts near and far where the fit at an edit's close would put them, so a refit during a
        // refused call still leaves the camera equal to before.
        nav.FitClippingPlanes();
        const KxNvCamera before = nav.viewPoint.camera;
        moves[i](nav);
        EXPECT_TRUE(nav.viewPoint.camera == before);
        EXPECT_EQ(nav.editDepth, 0);
        // A refused SetNearClip(1, nan) must not leave its mode behind, which the camera
        // comparison alone might not show.
        EXPECT_EQ(nav.nearMode, 0);
        EXPECT_EQ(nav.farMode, 0);
        EXPECT_EQ(nav.nearFarRatio, 0.001);
    }

    // A scene box with a NaN corner is no scene.
    KxNvNavBase nav;
    const KxNvCamera before = nav.viewPoint.camera;
    // The box is stored as empty, so the speed returned is the 1 of an empty scene.
    EXPECT_EQ(nav.SetSceneBoxAndSpeeds({{nan, 0, 0}, {1, 1, 1}}), 1.0);
    EXPECT_TRUE(KxLBox3fIsEmpty(&nav.sceneBox));
    EXPECT_TRUE(nav.viewPoint.camera == before);
    nav.ZoomToScene();
    EXPECT_TRUE(nav.viewPoint.camera == before);
    // ZoomToScene stores a focal distance even for an empty scene, so the bit is cleared to force
    // a new measurement. Without a probe or a scene that yields near, and the orbit and dolly
    // below start from it.
    nav.viewPoint.mask &= ~uint32_t(KxNvViewPoint::eFocal);
    EXPECT_EQ(nav.GetFocalDistance(), nav.viewPoint.camera.near);
    nav.OrbitAboutUp(1.0);
    nav.Dolly(1.0);
    EXPECT_TRUE(IsFiniteCamera(nav.viewPoint.camera));
    EXPECT_EQ(nav.editDepth, 0);
}

}  // namespace nav_base_test
