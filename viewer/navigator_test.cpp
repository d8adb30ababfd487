/*
 * Checks the default bindings against literal tables, then feeds buttons, keys, wheel and ticks to
 * a KxNvTestNavigator and compares the outcome with the state machine idle, held, animating. The
 * number given to the test navigator is the tool: 600, 602 and 603 go with table indices 0, 2 and
 * 3. Three things are watched along the way: t.changes, the sequence of bindings announced (null
 * when a drag ends); t.requests, the count of ticks asked of the host; and the camera. Event times
 * are mostly passed as 0 while t.clock is advanced by hand, and the motion measured follows that
 * clock. The logging driver keeps its log and switches in statics, so a test has to set or reset
 * them itself.
 */
#include "viewer/navigator.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "viewer/key_drivers.h"
#include "viewer/mouse_drivers.h"
#include "viewer/nav_testing.h"
#include "viewer/wheel_drivers.h"

namespace {

// A mouse driver that logs its calls and asks for ticks while told to.
class NvLoggingDriver : public KxNvClonedDriver<NvLoggingDriver, KxNvBaseMouseDriver> {
public:
    NvLoggingDriver() : KxNvClonedDriver(eMotionExamine) {}
    void Begin(KxNvNavDriver*, double) override { Log("Begin"); }
    void End(KxNvNavDriver*, double) override { Log("End"); }
    void ButtonDown(KxNvNavDriver* nav, const KxLVec2f&, double) override {
        Log("ButtonDown");
        // Asking already at the press leaves a request pending at the release, which is what lets
        // the drag go on animating although this driver asks for nothing in ButtonUp.
        if (keepAsking) nav->RequestAnimation(this);
    }
    void Move(KxNvNavDriver*, const KxLVec2f&, double) override { Log("Move"); }
    void ButtonUp(KxNvNavDriver*, const KxLVec2f&, double) override { Log("ButtonUp"); }
    void Tick(KxNvNavDriver* nav, double) override {
        // Replacing the view ends an animating drag, so End is called on this clone while its own
        // Tick is still running, and the lines below run on a drag that is already over.
        if (replaceOnTick) nav->SetViewPoint(nav->viewPoint);
        ++m_ticks;  // touches the clone after a callback that may have ended its drag
        Log("Tick");
        if (keepAsking) nav->RequestAnimation(this);
    }

    // Static because a drag runs on a private clone: a log kept in a member would fill in the
    // clone, out of reach of the test that holds the prototype.
    static inline std::vector<std::string> log;
    static inline bool keepAsking = false;
    // Not reset by NvStartLoggedSpin, so the test that sets it must clear it, or the next logged
    // spin would replace its view too.
    static inline bool replaceOnTick = false;

private:
    void Log(const char* what) { log.push_back(what); }
    int32_t m_ticks = 0;
};

TEST(KxNvNavigator, BindAndLookupAddressOneToolIndexAndCutTheKeyParts) {
    KxNvTestNavigator t(602);
    NvLoggingDriver driver;
    KxNvNavigator& nav = *t.nav;
    EXPECT_EQ(nav.Lookup(2, 1, 0, 1), KxNvExamineMouseDriver::Instance());
    // The parts are cut to 8, 8 and 16 bits: 0x101 becomes 1, 0x100 becomes 0 and 0x10001 becomes
    // 1, so this is the same key as the lookup above.
    EXPECT_EQ(nav.Lookup(2, 0x101, 0x100, 0x10001), KxNvExamineMouseDriver::Instance());
    // The indices just outside 0-12 on both sides; binding there must be a no-op and not write
    // beside the tables array.
    nav.Bind(-1, 1, 0, 1, &driver);
    nav.Bind(13, 1, 0, 1, &driver);
    EXPECT_EQ(nav.Lookup(-1, 1, 0, 1), nullptr);
    EXPECT_EQ(nav.Lookup(13, 1, 0, 1), nullptr);
    // Binding null takes away even a default binding, and the lookup then answers null instead of
    // falling back to it.
    nav.Bind(2, 1, 0, 1, nullptr);
    EXPECT_EQ(nav.Lookup(2, 1, 0, 1), nullptr);
    nav.Bind(0, 1, 0, 1, &driver);
    EXPECT_EQ(nav.Lookup(0, 1, 0, 1), &driver);
    nav.Bind(0, 1, 0, 1, nullptr);
    // 3 << 24 | 1 << 16 | 2, so kind, modifiers and code fill separate bits and different inputs
    // cannot share a key.
    EXPECT_EQ(KxNvNavDriver::InputKey(3, 1, 2), 0x03010002u);
}

TEST(KxNvNavigator, TheDefaultBindingsAreTheTablesOfEveryTool) {
    // Left, Shift+Left, Ctrl+Left, Shift+Ctrl+Left, Middle, Shift+Middle, Ctrl+Middle, Right,
    // Ctrl+Right, Wheel.
    const char* const mouse[13][10] = {
        {"", "", "", "", "", "", "", "", "", ""},
        {"Swivel", "Swivel", "RollLocal", "", "RollLocal", "", "", "", "", ""},
        {"Examine", "RevDollyLocal", "PanLocal", "", "OrbitWorld", "PanWorldAbs", "", "PanWorldAbs", "",
         "wRevDollyLocal"},
        {"Walk", "Walk", "PanWorldAbs", "PanWorldAbs", "OrbitWorld", "PanWorldAbs", "", "PanWorldAbs", "",
         "wTiltWorld"},
        {"Fly", "Fly", "RollFly", "RollFly", "RollFly", "RollFly", "", "", "", ""},
        {"Turntable", "RevDollyLocal", "PanWorldAbs", "PanWorldAbs", "OrbitWorld", "PanWorldAbs", "",
         "PanWorldAbs", "", "wDollyLocal"},
        {"OrbitWorld", "", "", "", "PanWorldAbs", "", "OrbitWorld", "PanWorldAbs", "OrbitWorld",
         "wDollyLocal"},
        {"DollyLocal", "DollyLocal", "", "", "OrbitWorld", "PanWorldAbs", "", "PanWorldAbs", "",
         "wDollyLocal"},
        {"PanLocal", "DollyLocal", "", "", "OrbitWorld", "PanLocal", "", "PanLocal", "", "wDollyLocal"},
        {"PanWorldAbs", "DollyLocal", "", "", "OrbitWorld", "PanWorldAbs", "", "PanWorldAbs", "",
         "wDollyLocal"},
        {"SwivelWorld", "SwivelWorld", "", "", "", "", "", "", "", ""},
        {"OrbitWorld", "DollyLocal", "", "", "PanWorldAbs", "RollLocal", "", "PanWorldAbs", "",
         "wDollyLocal"},
        {"ZoomBox", "DollyLocal", "", "", "OrbitWorld", "PanWorldAbs", "", "PanWorldAbs", "", "wDollyLocal"},
    };
    // Kind, modifiers and code for the columns of the table above, in the same order; {1, 2, 3} is
    // button 3 with Ctrl, and the last is the wheel without modifiers. Reordering one of the two
    // tables means reordering the other.
    const uint32_t columns[10][3] = {{1, 0, 1}, {1, 1, 1}, {1, 2, 1}, {1, 3, 1}, {1, 0, 2},
                                     {1, 1, 2}, {1, 2, 2}, {1, 0, 3}, {1, 2, 3}, {3, 0, 0}};
    // Looked up with at(), so a name in the mouse table that is misspelt or not listed here throws
    // and fails the test instead of passing as unbound.
    const std::map<std::string, KxNvDriver*> drivers = {
        {"", nullptr},
        {"Swivel", KxNvSwivelMouseDriver::Instance()},
        {"RollLocal", KxNvRollLocalMouseDriver::Instance()},
        {"Examine", KxNvExamineMouseDriver::Instance()},
        {"RevDollyLocal", KxNvRevDollyLocalMouseDriver::Instance()},
        {"PanLocal", KxNvPanLocalMouseDriver::Instance()},
        {"OrbitWorld", KxNvOrbitWorldMouseDriver::Instance()},
        {"PanWorldAbs", KxNvPanWorldAbsMouseDriver::Instance()},
        {"Walk", KxNvWalkMouseDriver::Instance()},
        {"Fly", KxNvFlyMouseDriver::Instance()},
        {"RollFly", KxNvRollFlyMouseDriver::Instance()},
        {"Turntable", KxNvTurntableMouseDriver::Instance()},
        {"DollyLocal", KxNvDollyLocalMouseDriver::Instance()},
        {"SwivelWorld", KxNvSwivelWorldMouseDriver::Instance()},
        {"ZoomBox", KxNvZoomBoxMouseDriver::Instance()},
        {"wDollyLocal", KxNvDollyLocalWheelDriver::Instance()},
        {"wRevDollyLocal", KxNvRevDollyLocalWheelDriver::Instance()},
        {"wTiltWorld", KxNvTiltWorldWheelDriver::Instance()},
    };
    // Per tool index and modifier class (0 plain, 1 Ctrl): Up, Down, Left, Right as motion and sign.
    struct KeyCell {
        // A sign of 0, which is what {} gives, marks an arrow without a binding; a bound one has 1
        // or -1.
        int32_t motion, sign;
    };
    struct KeyRow {
        int32_t tool;
        // "plain" covers no modifiers and Shift, "Ctrl" covers Ctrl and Shift+Ctrl, and "any"
        // covers all four sets: Shift makes no difference to the arrow keys.
        const char* modifiers;
        KeyCell cells[4];
    };
    // Tools 0 and 6 have no row, so their arrows are expected to be unbound under every modifier
    // set.
    const KeyRow keys[] = {
        {1, "plain", {{eKeyPitch, 1}, {eKeyPitch, -1}, {eKeyTurn, 1}, {eKeyTurn, -1}}},
        {1, "Ctrl", {{}, {}, {eKeyRoll, 1}, {eKeyRoll, -1}}},
        {2,
         "plain",
         {{eKeyOrbitAboutRight, -1},
          {eKeyOrbitAboutRight, 1},
          {eKeyOrbitAboutUp, 1},
          {eKeyOrbitAboutUp, -1}}},
        {2, "Ctrl", {{eKeyPanUp, -1}, {eKeyPanUp, 1}, {eKeyPanRight, 1}, {eKeyPanRight, -1}}},
        {3, "plain", {{eKeyDollyWorld, 1}, {eKeyDollyWorld, -1}, {eKeyTurnWorld, 1}, {eKeyTurnWorld, -1}}},
        {3,
         "Ctrl",
         {{eKeyPanUpWorld, 1}, {eKeyPanUpWorld, -1}, {eKeyPanRightWorld, -1}, {eKeyPanRightWorld, 1}}},
        {4, "plain", {{eKeyDolly, 1}, {eKeyDolly, -1}, {eKeyTurn, 1}, {eKeyTurn, -1}}},
        {4, "Ctrl", {{eKeyPitch, 1}, {eKeyPitch, -1}, {eKeyRoll, 1}, {eKeyRoll, -1}}},
        {5,
         "plain",
         {{eKeyOrbitAboutHorizontalRight, -1},
          {eKeyOrbitAboutHorizontalRight, 1},
          {eKeyOrbitAboutWorldUp, 1},
          {eKeyOrbitAboutWorldUp, -1}}},
        {5,
         "Ctrl",
         {{eKeyPanUpWorld, -1}, {eKeyPanUpWorld, 1}, {eKeyPanRightWorld, 1}, {eKeyPanRightWorld, -1}}},
        {7, "any", {{eKeyDolly, 1}, {eKeyDolly, -1}, {}, {}}},
        {8, "plain", {{eKeyPanUp, -1}, {eKeyPanUp, 1}, {eKeyPanRight, 1}, {eKeyPanRight, -1}}},
        {8, "Ctrl", {{eKeyDolly, 1}, {eKeyDolly, -1}, {}, {}}},
        {9,
         "plain",
         {{eKeyPanUpWorld, -1}, {eKeyPanUpWorld, 1}, {eKeyPanRightWorld, 1}, {eKeyPanRightWorld, -1}}},
        {9, "Ctrl", {{eKeyDolly, 1}, {eKeyDolly, -1}, {}, {}}},
        {10, "any", {{eKeyTilt, 1}, {eKeyTilt, -1}, {eKeyTurnWorld, 1}, {eKeyTurnWorld, -1}}},
        {11,
         "plain",
         {{eKeyOrbitAboutHorizontalRight, 1},
          {eKeyOrbitAboutHorizontalRight, -1},
          {eKeyOrbitAboutWorldUp, -1},
          {eKeyOrbitAboutWorldUp, 1}}},
        {11,
         "Ctrl",
         {{eKeyPanUpWorld, 1}, {eKeyPanUpWorld, -1}, {eKeyPanRightWorld, -1}, {eKeyPanRightWorld, 1}}},
        {12, "any", {{eKeyDolly, 1}, {eKeyDolly, -1}, {}, {}}},
    };
    KxNvTestNavigator t(600);
    for (int32_t tool = 0; tool < 13; ++tool) {
        for (int32_t c = 0; c < 10; ++c) {
            SCOPED_TRACE(testing::Message() << "tool " << tool << " column " << c);
            EXPECT_EQ(t.nav->Lookup(tool, columns[c][0], columns[c][1], columns[c][2]),
                      drivers.at(mouse[tool][c]));
        }
        // Shift+Ctrl+Middle and, below it, Shift+Wheel have no column in the table and must be
        // unbound in every tool, so a binding added for them fails here.
        EXPECT_EQ(t.nav->Lookup(tool, 1, 3, 2), nullptr);
        EXPECT_EQ(t.nav->Lookup(tool, 3, 1, 0), nullptr);
    }
    const uint32_t arrows[4] = {kKeyUp, kKeyDown, kKeyLeft, kKeyRight};
    // Starts out null, so a combination that no row fills is checked for having no binding, not
    // skipped.
    KxNvDriver* expected[13][4][4] = {};
    for (const KeyRow& row : keys) {
        const std::string m = row.modifiers;
        for (uint32_t set = 0; set < 4; ++set) {
            const bool ctrl = set & kNvCtrl;
            // For row {8, "Ctrl"}, sets 0 and 1 give true == false and are passed over, while sets
            // 2 and 3 match and expect Up to be a dolly with sign 1.
            if (m == "any" || (m == "Ctrl") == ctrl)
                for (int32_t k = 0; k < 4; ++k)
                    if (row.cells[k].sign)
                        expected[row.tool][set][k] =
                            KxNvModKeyDriver::Instance(row.cells[k].motion, row.cells[k].sign);
        }
    }
    for (int32_t tool = 0; tool < 13; ++tool)
        for (uint32_t set = 0; set < 4; ++set)
            for (int32_t k = 0; k < 4; ++k) {
                SCOPED_TRACE(testing::Message() << "tool " << tool << " modifiers " << set << " key " << k);
                EXPECT_EQ(t.nav->Lookup(tool, 2, set, arrows[k]), expected[tool][set][k]);
            }
}

// Changing the tool leaves a held drag alone; the next input is looked up under the new tool,
// finds nothing, and ends the drag without starting another.
TEST(KxNvNavigator, InputWithoutABindingEndsTheRunningDrag) {
    KxNvTestNavigator t(602);
    t.nav->KeyDown(0, kKeyLeft, 0);
    ASSERT_EQ(t.nav->state, KxNvNavDriver::eHeld);
    t.nav->SetTool(600);
    EXPECT_EQ(t.nav->state, KxNvNavDriver::eHeld);
    // Taken after the key press with the clock standing still, so ending the key drag has no
    // elapsed time to turn into motion and the camera must match exactly.
    const KxNvCamera before = t.Camera();
    t.nav->ButtonDown(0, kNvLeft, {0.6, 0.6}, 0);
    t.nav->Move(0, kNvLeft, {0.7, 0.6}, 0);
    EXPECT_EQ(t.nav->state, KxNvNavDriver::eIdle);
    EXPECT_EQ(t.nav->active, nullptr);
    ASSERT_EQ(t.changes.size(), 2u);
    EXPECT_EQ(t.changes[1], nullptr);
    KxNvExpectSameCamera(t.Camera(), before, 0);
}

TEST(KxNvNavigator, ControlPressedDuringAnExamineDragStartsAPanAtTheSamePosition) {
    KxNvTestNavigator t(602);
    t.nav->ButtonDown(0, kNvLeft, {0.5, 0.5}, 0);
    t.nav->Move(0, kNvLeft, {0.6, 0.5}, 0);
    const KxNvCamera turned = t.Camera();
    // The same button reported again with Ctrl selects another binding, so the examine drag ends,
    // which explains the null in the list below, and a pan starts from this position.
    t.nav->ButtonDown(kNvCtrl, kNvLeft, {0.6, 0.5}, 0);
    const std::vector<KxNvDriver*> told = {KxNvExamineMouseDriver::Instance(), nullptr,
                                           KxNvPanLocalMouseDriver::Instance()};
    EXPECT_EQ(t.changes, told);
    // The position has not changed since the pan began, so the camera must stay put: the new clone
    // measures from its own start and not from the first press at 0.5.
    t.nav->Move(kNvCtrl, kNvLeft, {0.6, 0.5}, 0);
    KxNvExpectSameCamera(t.Camera(), turned, 1e-12);
    // A release of another button leaves the drag running.
    t.nav->ButtonUp(0, kNvMiddle, {0.6, 0.5}, 0);
    EXPECT_EQ(t.nav->state, KxNvNavDriver::eHeld);
    EXPECT_EQ(t.nav->binding, KxNvPanLocalMouseDriver::Instance());
    // The modifiers of the foreign release are recorded, yet they do not choose a new driver:
    // plain Left would be examine here, and the binding is still the pan.
    EXPECT_EQ(t.nav->modifiers, 0);
    t.nav->Move(kNvCtrl, kNvLeft, {0.7, 0.5}, 0);
    EXPECT_EQ(t.nav->binding, KxNvPanLocalMouseDriver::Instance());
    EXPECT_GT(KxNvTestDistance(t.Camera().position, turned.position), 0.1);
}

TEST(KxNvNavigator, AnAutoRepeatReachesTheSameCloneAndAnotherKeyStartsANewOne) {
    KxNvTestNavigator t(603);
    const KxLVec3f eye = t.Camera().position;
    t.nav->KeyDown(0, kKeyUp, 0);
    KxNvDriver* clone = t.nav->active;
    t.clock.Advance(0.25);
    // A repeat of the held key goes to the existing clone, which covers the time since the last
    // event: 0.25 s on the clock gives 0.25 times the linear speed, though the time passed in is
    // 0. It announces no change, so the list below has three entries for three key presses.
    t.nav->KeyDown(0, kKeyUp, 0);
    EXPECT_EQ(t.nav->active, clone);
    EXPECT_NEAR(KxNvTestDistance(eye, t.Camera().position), 0.25 * t.nav->GetLinearSpeed(), 1e-9);
    t.nav->KeyDown(0, kKeyLeft, 0);
    EXPECT_EQ(t.nav->binding, KxNvModKeyDriver::Instance(eKeyTurnWorld, 1));
    const std::vector<KxNvDriver*> told = {KxNvModKeyDriver::Instance(eKeyDollyWorld, 1), nullptr,
                                           KxNvModKeyDriver::Instance(eKeyTurnWorld, 1)};
    EXPECT_EQ(t.changes, told);
}

// animatedTools keeps its default of 0 here. A pending request alone is not enough to go on after
// the release; the bit of the current tool must be set as well.
TEST(KxNvNavigator, WithoutAnimatedToolsEveryReleaseEndsItsDrag) {
    KxNvTestNavigator t(602);
    t.nav->ButtonDown(0, kNvLeft, {0.5, 0.5}, 0);
    t.clock.Advance(0.05);
    t.nav->Move(0, kNvLeft, {0.6, 0.5}, 0);
    t.clock.Advance(0.05);
    t.nav->ButtonUp(0, kNvLeft, {0.7, 0.5}, 0);
    EXPECT_EQ(t.requests, 1);  // the examine driver asked; the navigator ends the drag anyway
    EXPECT_EQ(t.nav->state, KxNvNavDriver::eIdle);
    EXPECT_EQ(t.nav->active, nullptr);
    const KxNvCamera after = t.Camera();
    t.clock.Advance(0.05);
    t.nav->Tick(0);
    KxNvExpectSameCamera(t.Camera(), after, 0);
}

// An examine drag released while still moving, with tool index 2 allowed to spin on.
void NvFlingExamine(KxNvTestNavigator& t) {
    // Bit 2 is table index 2, the one tool 602 uses. The drag then runs from x 0.5 to 0.7 in 0.2 s
    // and is still moving when the button goes up.
    t.nav->animatedTools = 1u << 2;
    t.nav->ButtonDown(0, kNvLeft, {0.5, 0.5}, 0);
    t.clock.Advance(0.1);
    t.nav->Move(0, kNvLeft, {0.6, 0.5}, 0);
    t.clock.Advance(0.1);
    t.nav->ButtonUp(0, kNvLeft, {0.7, 0.5}, 0);
}

TEST(KxNvNavigator, AFastExamineReleaseSpinsOnAtTheMeasuredVelocity) {
    KxNvTestNavigator t(602);
    // Read before the drag: a horizontal examine drag turns about this axis and leaves it
    // unchanged, so it also serves as the axis of the expected spin.
    const KxLVec3f up = t.Camera().GetUpDir();
    const KxLVec3f view0 = t.Camera().GetViewDir();
    NvFlingExamine(t);
    ASSERT_EQ(t.nav->state, KxNvNavDriver::eAnimating);
    EXPECT_EQ(t.changes.back(), KxNvExamineMouseDriver::Instance());
    EXPECT_EQ(t.requests, 1);
    const KxLVec3f view1 = t.Camera().GetViewDir();
    // The view direction is perpendicular to the up axis, so the angle between the two views is
    // the whole angle turned, and dividing it by the 0.2 s of the drag gives the speed expected
    // below.
    const double turned = KxLVec3fAngle(&view0, &view1);
    // The measured velocity is in the clone, so it is read from active; binding is still the
    // shared examine prototype.
    auto* spinner = dynamic_cast<KxNvAnimatedOrbitMouseDriver*>(t.nav->active);
    ASSERT_NE(spinner, nullptr);
    EXPECT_NEAR(std::fabs(spinner->GetSpinVelocity()), turned / 0.2, 1e-6);
    for (int32_t tick = 1; tick <= 3; ++tick) {
        // A plain navigation base is set to the current view and turned by hand through 0.05 s of
        // spin. Calling SetViewPoint on t.nav instead would end the spin being measured.
        KxNvNavBase expected;
        expected.sceneBox = t.nav->sceneBox;
        expected.SetViewPoint(t.nav->viewPoint);
        t.clock.Advance(0.05);
        t.nav->Tick(0);
        expected.RotateAboutAxisBy(up, 0.05 * spinner->GetSpinVelocity());
        KxNvExpectSameCamera(t.Camera(), expected.viewPoint.camera, 1e-9);
        // Each tick must ask for the next one, so the count grows by exactly one per tick on top
        // of the request made at the release.
        EXPECT_EQ(t.requests, 1 + tick);
        EXPECT_EQ(t.nav->state, KxNvNavDriver::eAnimating);
    }
}

TEST(KxNvNavigator, AReleaseAfterAPauseDoesNotSpin) {
    KxNvTestNavigator t(602);
    t.nav->animatedTools = 1u << 2;
    t.nav->ButtonDown(0, kNvLeft, {0.5, 0.5}, 0);
    t.clock.Advance(0.1);
    t.nav->Move(0, kNvLeft, {0.6, 0.5}, 0);
    // The pointer rests for 0.3 s and is released where it stopped, against 0.1 s and further
    // movement in NvFlingExamine. The driver then makes no request, so the drag ends although the
    // tool's bit is set.
    t.clock.Advance(0.3);
    t.nav->ButtonUp(0, kNvLeft, {0.6, 0.5}, 0);
    EXPECT_EQ(t.requests, 0);
    EXPECT_EQ(t.nav->state, KxNvNavDriver::eIdle);
}

TEST(KxNvNavigator, ASpinEndsWhenTheViewIsReplacedCancelledOrNewInputComes) {
    const std::pair<const char*, std::function<void(KxNvNavigator&)>> cases[] = {
        {"SetViewPoint", [](KxNvNavigator& nav) { nav.SetViewPoint(nav.viewPoint); }},
        {"Cancel", [](KxNvNavigator& nav) { nav.Cancel(0); }},
        {"a key", [](KxNvNavigator& nav) { nav.KeyDown(0, 65, 0); }},
        {"the wheel",
         [](KxNvNavigator& nav) {
             // The wheel does have a binding in this tool, but its operation is over when the call
             // returns, so the state is idle in this case too.
             nav.Wheel(0, {0.5, 0.5}, 0, 0.0, 0);
         }},
    };
    for (const auto& [name, end] : cases) {
        SCOPED_TRACE(name);
        KxNvTestNavigator t(602);
        NvFlingExamine(t);
        ASSERT_EQ(t.nav->state, KxNvNavDriver::eAnimating);
        end(*t.nav);
        EXPECT_EQ(t.nav->state, KxNvNavDriver::eIdle);
        EXPECT_NE(t.nav->binding, KxNvExamineMouseDriver::Instance());
        // Taken after the ending input, since that input may itself change the view; what is
        // checked is that a late tick adds nothing.
        const KxNvCamera after = t.Camera();
        t.clock.Advance(0.05);
        t.nav->Tick(0);
        KxNvExpectSameCamera(t.Camera(), after, 0);
    }
}

// The logging driver bound to the examine tool's left button, pressed and released asking for ticks.
void NvStartLoggedSpin(KxNvTestNavigator& t, NvLoggingDriver* driver) {
    // Takes the place of the examine driver in the slot for plain Left, so the press below clones
    // the logging driver.
    t.nav->Bind(2, 1, 0, 1, driver);
    t.nav->animatedTools = 1u << 2;
    NvLoggingDriver::log.clear();
    NvLoggingDriver::keepAsking = true;
    t.nav->ButtonDown(0, kNvLeft, {0.5, 0.5}, 0);
    t.nav->ButtonUp(0, kNvLeft, {0.5, 0.5}, 0);
}

// The first tick asks again and the spin goes on. The second still runs the driver but gets no
// request, so End follows within the same call, and the third reaches no driver.
TEST(KxNvNavigator, ABoundDriverThatStopsAskingEndsOnThatTick) {
    KxNvTestNavigator t(602);
    NvLoggingDriver driver;
    NvStartLoggedSpin(t, &driver);
    EXPECT_EQ(t.nav->state, KxNvNavDriver::eAnimating);
    t.nav->Tick(0);
    EXPECT_EQ(t.nav->state, KxNvNavDriver::eAnimating);
    NvLoggingDriver::keepAsking = false;
    t.nav->Tick(0);
    EXPECT_EQ(t.nav->state, KxNvNavDriver::eIdle);
    t.nav->Tick(0);
    const std::vector<std::string> calls = {"Begin", "ButtonDown", "ButtonUp", "Tick", "Tick", "End"};
    EXPECT_EQ(NvLoggingDriver::log, calls);
    // The driver is announced twice, at the press and again when the release turns the drag into
    // an animation; null follows at the end.
    const std::vector<KxNvDriver*> told = {&driver, &driver, nullptr};
    EXPECT_EQ(t.changes, told);
    // One request from ButtonDown and one from the first tick; the second tick made none.
    EXPECT_EQ(t.requests, 2);
}

// The key press arrives while ButtonDown is still announcing its binding. It is not handled, so
// its own driver does not appear in the list, but the examine drag is ended once ButtonDown
// leaves.
TEST(KxNvNavigator, InputFromTheDriverChangedCallbackEndsTheDragAsTheOuterCallReturns) {
    KxNvTestNavigator t(602);
    t.onChange = [&](KxNvDriver* binding) {
        // The null announced at the end must be let through, or the callback would send another
        // key press while the drag is being ended.
        if (binding) t.nav->KeyDown(0, kKeyUp, 0);
    };
    t.nav->ButtonDown(0, kNvLeft, {0.5, 0.5}, 0);
    EXPECT_EQ(t.nav->state, KxNvNavDriver::eIdle);
    // Both counters must return to 0, or later input would be taken as arriving inside another
    // operation.
    EXPECT_EQ(t.nav->busy, 0);
    EXPECT_EQ(t.nav->pending, 0);
    const std::vector<KxNvDriver*> told = {KxNvExamineMouseDriver::Instance(), nullptr};
    EXPECT_EQ(t.changes, told);
}

// A listener that replaces the view once, from inside the notification of a change; data points to
// the flag that arms it.
void NvReplaceView(KxNvNavBase* nav, const KxNvViewPoint&, void* data) {
    bool* armed = static_cast<bool*>(data);
    if (!*armed) return;
    *armed = false;
    // The flag is cleared before this call, so a notification that it sets off returns at the
    // check above instead of recursing.
    nav->SetViewPoint(nav->viewPoint);
}

// Covers the same event by two routes: a listener reacting to the spin's own camera change, then a
// driver that replaces the view directly. In both the drag ends while the clone's Tick is on the
// stack, so the clone has to outlive that call.
TEST(KxNvNavigator, AViewReplacedDuringASpinTickFreesTheCloneAfterItsTick) {
    {
        KxNvTestNavigator t(602);
        NvFlingExamine(t);
        ASSERT_EQ(t.nav->state, KxNvNavDriver::eAnimating);
        bool armed = true;
        t.nav->AddListener(&NvReplaceView, &armed);
        t.clock.Advance(0.05);
        t.nav->Tick(0);
        EXPECT_FALSE(armed);
        EXPECT_EQ(t.nav->state, KxNvNavDriver::eIdle);
        EXPECT_EQ(t.nav->active, nullptr);
        // The flag is declared after the navigator and so is destroyed before it; removing the
        // listener keeps the navigator from holding a pointer to a dead local.
        t.nav->RemoveListener(&NvReplaceView, &armed);
    }
    KxNvTestNavigator t(602);
    NvLoggingDriver driver;
    NvStartLoggedSpin(t, &driver);
    NvLoggingDriver::replaceOnTick = true;
    t.nav->Tick(0);
    NvLoggingDriver::replaceOnTick = false;
    NvLoggingDriver::keepAsking = false;
    EXPECT_EQ(t.nav->state, KxNvNavDriver::eIdle);
    // End comes before the last Tick because the view is replaced before Tick writes its log
    // entry.
    const std::vector<std::string> calls = {"Begin", "ButtonDown", "ButtonUp", "End", "Tick"};
    EXPECT_EQ(NvLoggingDriver::log, calls);
    EXPECT_EQ(t.requests, 1);  // the ended clone's request is ignored
}

TEST(KxNvNavigator, NonFiniteInputEndsDragsWithAFiniteCamera) {
    KxNvTestNavigator t(602);
    const double nan = std::nan("");
    t.nav->ButtonDown(0, kNvLeft, {0.5, 0.5}, 0);
    t.nav->Move(0, kNvLeft, {0.6, 0.55}, nan);
    // One bad coordinate discards the whole position: the 0.5 is not used, and the last position
    // stays {0.6, 0.55}, as checked below.
    t.nav->Move(0, kNvLeft, {nan, 0.5}, 0);
    t.nav->ButtonUp(0, kNvLeft, {nan, nan}, nan);
    EXPECT_EQ(t.nav->state, KxNvNavDriver::eIdle);
    EXPECT_TRUE(KxNvTestIsFinite(t.Camera()));
    EXPECT_EQ(t.nav->lastPosition.x, 0.6);
    EXPECT_EQ(t.nav->lastPosition.y, 0.55);
    KxNvTestNavigator k(603);
    // An infinite time is treated like NaN and counts as 0. The key is then held for 0.5 s on the
    // clock, so a time that slipped through would show up in the camera position.
    k.nav->KeyDown(0, kKeyUp, std::numeric_limits<double>::infinity());
    k.clock.Advance(0.5);
    k.nav->KeyUp(0, kKeyUp, nan);
    EXPECT_TRUE(KxNvTestIsFinite(k.Camera()));
    EXPECT_EQ(k.nav->state, KxNvNavDriver::eIdle);
}

TEST(KxNvNavigator, TheTrackballPointLiesOnTheSphereAboutTheWindowCentre) {
    struct Case {
        KxLVec2f position;
        double radius;
        KxLVec3f point;
    };
    // In the third case x is 0.7 - 0.5 = 0.2 and z is sqrt(0.16 - 0.04) = sqrt(0.12). In the last,
    // y is -0.5, beyond the radius of 0.4: z becomes 0, and y is kept as it is, not pulled back to
    // the rim.
    const Case cases[] = {
        {{0.5, 0.5}, 1.0, {0, 0, 1}},
        {{1.5, 0.5}, 1.0, {1, 0, 0}},
        {{0.7, 0.5}, 0.4, {0.2, 0, std::sqrt(0.12)}},
        {{0.5, 0.0}, 0.4, {0, -0.5, 0}},
    };
    for (const Case& c : cases) {
        const KxLVec3f p = KxNvNavDriver::GetTrackballPoint(c.position, c.radius);
        EXPECT_NEAR(p.x, c.point.x, 1e-15);
        EXPECT_NEAR(p.y, c.point.y, 1e-15);
        EXPECT_NEAR(p.z, c.point.z, 1e-15);
    }
}

TEST(KxNvNavigator, ComponentsBringUpTheDriversAndTheBase) {
    // Needs every navigator of the earlier tests to have given back its initialisation; one left
    // over would make the exact counts below wrong.
    ASSERT_EQ(KxNvNavigator::IsInitialised(), 0);
    KxNvNavigator::Init();
    EXPECT_GT(KxNvMouseDriver::IsInitialised(), 0);
    EXPECT_GT(KxNvWheelDriver::IsInitialised(), 0);
    EXPECT_GT(KxNvKeyDriver::IsInitialised(), 0);
    // IsInitialised is a count, not a flag: a single Init of the navigator leaves three holds on
    // the dispatch component, and the single Term below must release all three.
    EXPECT_EQ(KxNvNavDriver::IsInitialised(), 3);
    EXPECT_GT(KxNvNavBase::IsInitialised(), 0);
    KxNvNavigator::Term();
    EXPECT_EQ(KxNvNavigator::IsInitialised(), 0);
    EXPECT_EQ(KxNvMouseDriver::IsInitialised(), 0);
    EXPECT_EQ(KxNvNavDriver::IsInitialised(), 0);
}

}  // namespace
