// The application options object over the real global option tree: the kernel's groups and the
// display units defined afresh for each case and removed after it.
#include <gtest/gtest.h>

#include <string>

#include "bridge/json_application_options.h"
#include "bridge/json_object.h"
#include "bridge/json_testing.h"
#include "kernel/global_props_testing.h"
#include "math/option_forms.h"
#include "runtime/option_set.h"
#include "scene/option_groups.h"
#include "scene/unit.h"
#include "storage/json_stream.h"

namespace json_application_options_test {
namespace {

using json_testing::Printed;
using json_testing::Stream;

// Runs the options object against the real global option tree. Set takes a JSON body through
// parse, read and apply, Get takes the tree through gather and write back to text, and the tests
// compare that text or look into single options. The tree is shared by the whole process, so the
// fixture defines the options before each test and removes them afterwards, and the table of valid
// values also restores the defaults between its rows.
constexpr const char* kOwnPaths[] = {"interface.nav_bar.visible",
                                     "interface.nav_cube.show",
                                     "interface.nav_cube.show_compass",
                                     "interface.nav_cube.keep_upright",
                                     "interface.display.Quarlo.effects.ssao",
                                     "interface.display.graphics"};

// The base fixture goes up first and comes down last; the object registry and the options are set
// up inside it and released in reverse order.
class JsonApplicationOptions : public global_props_testing::GlobalPropsTest {
protected:
    void SetUp() override {
        GlobalPropsTest::SetUp();
        KxOpJsonObject::Init();
        Define();
    }
    void TearDown() override {
        Remove();
        KxOpJsonObject::Term();
        GlobalPropsTest::TearDown();
    }
    // Every option back at its definition's default.
    void Restore() {
        // Removing an option drops its stored value along with its definition, so defining it
        // again brings the default back.
        Remove();
        Define();
    }
    static void Define() {
        Initialise();
        KxOaUnit::Initialise();
    }
    static void Remove() {
        // These come from DefineMissingOptions and not from Define, so nothing else would remove
        // them. The last path is the group around hw_accel, not the option itself.
        for (const char* path : kOwnPaths) KxUOptionSet::RemoveGlobalOption(path);
        KxOaUnit::Terminate();
        while (KxOpGlobalProps::IsInitialised()) KxOpGlobalProps::Terminate();
    }

    // Parse, read and apply; false when the read failed (nothing is applied then).
    static bool Set(const std::string& body) {
        // A non-empty body starts with its own comma; an empty one leaves a valid object with just
        // the header.
        const std::string text = "{\"Type\":\"ApplicationOptions\",\"Version\":1" + body + "}";
        Stream stream;
        if (!stream->Parse(text.c_str())) return false;
        KxOpJsonApplicationOptions options;
        options.Read(stream);
        // Returning here, before Apply, is what keeps the values read ahead of an error out of the
        // tree.
        if (!stream->EndRead()) return false;
        options.Apply();
        return true;
    }
    static std::string Get() {
        KxOpJsonApplicationOptions options;
        options.Gather();
        Stream stream;
        options.Write(stream, 1);
        return Printed(stream);
    }
    // Compares raw text, so a pair has to be given as printed, without a space after the colon.
    static bool Has(const std::string& text, const std::string& pair) {
        return text.find(pair) != std::string::npos;
    }
};

TEST_F(JsonApplicationOptions, AppliesWhatTheTextHolds) {
    struct Case {
        const char* name;
        std::string body;
        // A plain function pointer: the lambdas capture nothing and reach the fixture through its
        // static members.
        bool (*check)();
    };
    const Case cases[] = {
        {"header only applies nothing", "", [] { return true; }},
        {"radian wins over the seconds format",
         ",\"AngularDisplayUnits\":\"Radian\",\"AngularDisplayFormat\":\"DegreesMinutesSeconds\"",
         [] {
             // The unit row is applied first, so the seconds format arrives while radians are
             // already current. The tree then holds 2 and the text says Decimal, whereas the same
             // format with degrees gives 1.
             const std::string got = Get();
             return KxOpReadEnum("interface.disp_units.angular_format") == 2 &&
                    Has(got, "\"AngularDisplayUnits\":\"Radian\"") &&
                    Has(got, "\"AngularDisplayFormat\":\"Decimal\"");
         }},
        {"degrees with seconds",
         ",\"AngularDisplayUnits\":\"Degree\",\"AngularDisplayFormat\":\"DegreesMinutesSeconds\"",
         [] { return KxOpReadEnum("interface.disp_units.angular_format") == 1; }},
        {"a sixty-fourth", ",\"DisplayFractionalPrecision\":\"1/64\"",
         [] {
             // The option stores 5 for this precision and not the denominator, so both the stored
             // number and the name that comes back are checked.
             return KxOpReadEnum("interface.disp_units.fractional_precision") == 5 &&
                    Has(Get(), "\"DisplayFractionalPrecision\":\"1/64\"");
         }},
        {"linear units keep the format",
         ",\"LinearDisplayFormat\":\"FeetInches\",\"LinearDisplayUnits\":\"Feet\"",
         [] {
             // The text names the format before the unit, but they are applied in key order. Each
             // setter passes the other half along, so both values must survive.
             return KxOaUnit::GetDisplayLinearUnit() == KxOaUnit::eFeet &&
                    KxOaUnit::GetDisplayLinearFormat() == KxOaUnit::eFeetDecimalInches;
         }},
        {"no highlight keeps the method", ",\"SelectionHighlightBehaviour\":\"None\"",
         [] {
             // None clears the enabled option and leaves the method at 2, so the way of
             // highlighting is still stored while it is off.
             return !KxUOptionSet::GetGlobalBool("interface.selection.highlight.enabled") && Method() == 2 &&
                    Has(Get(), "\"SelectionHighlightBehaviour\":\"None\"");
         }},
        {"merge off everywhere", ",\"MergeDuplicateGeometryOnAppend\":false",
         [] {
             return !KxUOptionSet::GetGlobalBool("model.performance.merge.on_append") &&
                    !KxUOptionSet::GetGlobalBool("model.performance.merge.on_load_vav") &&
                    !KxUOptionSet::GetGlobalBool("model.performance.merge.on_convert");
         }},
        {"plain values",
         ",\"TextPointSize\":22,\"RedlineColor\":[0.25,0.5,1],\"HudShowXYZAxes\":true,"
         "\"SelectionHighlightTintLevel\":0.5,\"NavCubeVisible\":true",
         [] {
             // The fractions used here are exact in binary, so plain equality works after the trip
             // through the text.
             KxLVec3f colour;
             KxLColor3fFromOptions(&colour, "interface.redline.color");
             double tint = 0;
             KxUOptionSet::TryGetGlobalDouble("interface.selection.highlight.tint_factor", &tint);
             return KxUOptionSet::GetGlobalInt32("interface.redline.font_size") == 22 && colour.x == 0.25 &&
                    colour.y == 0.5 && colour.z == 1 &&
                    KxUOptionSet::GetGlobalBool("interface.display.hud.xyz_triad") && tint == 0.5 &&
                    KxUOptionSet::GetGlobalBool("interface.nav_cube.show");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from the defaults; otherwise a value set by an earlier row could satisfy
        // a later check.
        Restore();
        const std::string before = Get();
        ASSERT_TRUE(Set(c.body));
        EXPECT_TRUE(c.check());
        // The first row's check is always true, so its real test is this one: a header alone must
        // leave all the options as they were.
        if (c.body.empty()) {
            EXPECT_EQ(Get(), before);
        }
    }
}

// The behaviour is one JSON key over two options, a switch and a method. Going from None to Tint
// must set the switch again, not just the method.
TEST_F(JsonApplicationOptions, TintTurnsHighlightingBackOn) {
    ASSERT_TRUE(Set(",\"SelectionHighlightBehaviour\":\"None\""));
    ASSERT_TRUE(Set(",\"SelectionHighlightBehaviour\":\"Tint\""));
    EXPECT_TRUE(KxUOptionSet::GetGlobalBool("interface.selection.highlight.enabled"));
    EXPECT_EQ(Method(), 2);
    ASSERT_TRUE(Set(",\"SelectionHighlightBehaviour\":\"WireFrame\""));
    EXPECT_EQ(Method(), 1);
    EXPECT_TRUE(Has(Get(), "\"SelectionHighlightBehaviour\":\"WireFrame\""));
}

TEST_F(JsonApplicationOptions, GetWritesEveryKeyInOrder) {
    const std::string got = Get();
    size_t at = 0;
    for (int32_t i = 0; i < KxOpJsonApplicationOptions::eKeyCount; ++i) {
        const std::string key = std::string("\"") + KxOpJsonApplicationOptions::GetKey(i) + "\":";
        // Each search starts at the previous hit, so a key written too early is not found and the
        // test stops there. The quotes and the colon keep a key from matching inside a longer one.
        const size_t found = got.find(key, at);
        ASSERT_NE(found, std::string::npos) << key << " in " << got;
        at = found;
    }
    // What a get wrote sets back without a change.
    ASSERT_TRUE(Set(got.substr(got.find(",\"LinearDisplayUnits\""),
                               got.size() - 1 - got.find(",\"LinearDisplayUnits\""))));
    // The body set above runs from the comma before the first key up to the last brace, which is
    // left out: Set adds its own header and closing brace.
    EXPECT_EQ(Get(), got);
}

TEST_F(JsonApplicationOptions, BadValuesFailAndApplyNothing) {
    // Each row breaks one value: wrong type, too few numbers, unknown name, or a number for a
    // boolean. The last has a valid 30 ahead of a null in the final key, so it shows that an early
    // good value is not applied either.
    const std::string cases[] = {
        ",\"TextPointSize\":\"big\"",
        ",\"RedlineColor\":[1,2]",
        ",\"AngularDisplayUnits\":\"Grad\"",
        ",\"DisplayFractionalPrecision\":\"1/3\"",
        ",\"NavCubeVisible\":1",
        ",\"SelectionHighlightBehaviour\":\"Glow\"",
        ",\"TextPointSize\":30,\"MeasureShowXYZ\":null",
    };
    // Taken once for all rows: none of them may change the tree, so no restore is needed between
    // them.
    const std::string before = Get();
    for (const std::string& body : cases) {
        SCOPED_TRACE(body);
        EXPECT_FALSE(Set(body));
        EXPECT_EQ(Get(), before);
    }
}

TEST_F(JsonApplicationOptions, OwnOptionsMeetALaterDefinition) {
    // Nothing in this test has gathered or applied yet, so this call does the defining, and the
    // next two checks see the defaults.
    KxOpJsonApplicationOptions::DefineMissingOptions();
    EXPECT_TRUE(KxUOptionSet::GetGlobalBool("interface.display.graphics.hw_accel"));
    EXPECT_FALSE(KxUOptionSet::GetGlobalBool("interface.nav_cube.show"));
    // True is the opposite of the default, so a definition that reset the option would show in the
    // checks below.
    ASSERT_TRUE(KxUOptionSet::SetGlobalBool("interface.nav_cube.show", true));
    // A second call keeps what was stored.
    KxOpJsonApplicationOptions::DefineMissingOptions();
    EXPECT_TRUE(KxUOptionSet::GetGlobalBool("interface.nav_cube.show"));
    // A later definition of a defined key is dropped without an error: the value stays.
    KxUOptionSet::DefineGlobalBool("interface.nav_cube.show", false, 0, 0, nullptr, nullptr);
    EXPECT_TRUE(KxUOptionSet::GetGlobalBool("interface.nav_cube.show"));
    // Apply calls DefineMissingOptions again before it stores the value, and the false must
    // replace the default of true.
    ASSERT_TRUE(Set(",\"PreferHardwareAcceleration\":false"));
    EXPECT_FALSE(KxUOptionSet::GetGlobalBool("interface.display.graphics.hw_accel"));
}

}  // namespace
}  // namespace json_application_options_test
