/*
 * Checks the option groups of KxOpGlobalProps against the global option store from both sides: the
 * typed getters and setters, and raw access by option path. The fixture starts each test with no
 * group defined, so a test calls Initialise() when it needs the defaults, and anything that must
 * be in place beforehand, such as loaded user values or switches set to the opposite, comes before
 * that call. Later steps in a test often build on values left by earlier ones, so their order
 * matters. TearDown terminates whatever is still initialised.
 */
#include "kernel/global_props.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>

#include "graphics/geometry/parametric.h"
#include "kernel/global_props_testing.h"
#include "runtime/data.h"
#include "runtime/name.h"
#include "runtime/option_global.h"
#include "runtime/option_registry.h"
#include "runtime/option_set.h"
#include "runtime/string.h"
#include "viewer/nav_record.h"

namespace global_props_test {

using global_props_testing::GlobalPropsTest;

namespace {

// A string without data gives a null pointer, and building a u16string from null is undefined, so
// that case becomes an empty string.
std::u16string Text(const KxUString& text) {
    return text.GetData() ? std::u16string(text.GetData()) : std::u16string();
}

// Whether the option at path is greyed out now, with the value it shows then.
bool IsDisabled(const char* path, KxUData* shown = nullptr) {
    // The set returned by ResolveGlobal belongs to the global tree, so the lock covers the lookup
    // and the query together.
    KxUOptionGlobalLock lock;
    int32_t index = -1;
    KxUOptionSet* set = KxUOptionSet::ResolveGlobal(path, &index);
    // A path that does not resolve gives false, the same answer as an enabled option; a false
    // result alone does not show that the option exists.
    return set && index >= 0 && set->IsOptionDisabled(index, shown);
}

// One row of the defaults table: a label for failure messages, a getter adapted to return double,
// and the value expected once the groups are initialised.
struct Reading {
    const char* name;
    std::function<double()> read;
    double defaultValue;
};

// Builds the table by wrapping getters of different return types in small adapters, so that one
// loop can compare them all. Booleans become 1 or 0 and integers are widened to double, which
// holds every int32 exactly.
std::vector<Reading> Readings() {
    using P = KxOpGlobalProps;
    auto b = [](bool (*f)()) { return [f] { return f() ? 1.0 : 0.0; }; };
    auto i = [](int32_t (*f)()) { return [f] { return double(f()); }; };
    auto d = [](double (*f)()) { return [f] { return f(); }; };
    // A colour is sampled by one component only, which is enough to tell the default from the zero
    // read while the group is missing.
    auto red = [](KxLVec3f (*f)()) { return [f] { return f().x; }; };
    auto green = [](KxLVec3f (*f)()) { return [f] { return f().y; }; };
    // The bool argument is bound here, so a getter that takes one fits the same parameterless
    // signature.
    auto bits = [](int32_t (*f)(bool), bool zor) { return [f, zor] { return double(f(zor)); }; };
    return {
        {"undo buffer_size", i(P::GetUndoBufferSize), 524288},
        {"snap_to_grid_line", b(P::GetSnapToGridLine), 1},
        {"append_merge mode", i(P::GetAppendMergeMode), 1},
        {"redline line_width", i(P::GetRedlineLineWidth), 1},
        {"redline colour red", red(P::GetRedlineColour), 1},
        {"redline font_size", i(P::GetRedlineFontSize), 14},
        {"redline small_font_size", i(P::GetRedlineSmallFontSize), 12},
        {"marker colour green", green(P::GetReferenceMarkerColour), 1},
        {"transparency interactive", b(P::GetTransparencyInteractive), 1},
        {"transparency mode", i(P::GetTransparencyMode), 2},
        {"inactive_detail", b(P::GetInactiveDetail), 1},
        {"detail mode", i(P::GetDetailMode), 3},
        {"point_size", i(P::GetPointSize), 1},
        {"show_grid_location", b(P::GetHudShowGridLocation), 1},
        {"show_divuvaz_status", b(P::GetHudShowDivuvazStatus), 1},
        {"xyz_triad", b(P::GetHudXyzTriad), 0},
        {"hud font_size", i(P::GetHudFontSize), 10},
        {"stress_scaling", d(P::GetStressScaling), 1.0},
        {"pick_radius", i(P::GetPickRadius), 1},
        {"pick resolution", i(P::GetPickResolution), 3},
        {"compact tree mode", i(P::GetCompactTreeMode), 1},
        {"highlight behaviour", i(P::GetHighlightBehaviour), 3},
        {"highlight colour green", green(P::GetHighlightColour), 0.2},
        {"tint level", d(P::GetHighlightTintLevel), 0.25},
        {"measure line_thickness", i(P::GetMeasureLineThickness), 1},
        {"measure line colour green", green(P::GetMeasureLineColour), 0.6},
        {"show_xyz_in_scene", b(P::GetShowXyzInScene), 1},
        {"snap_to_vertex", b(P::GetSnapToVertex), 1},
        {"snap_to_edge", b(P::GetSnapToEdge), 0},
        {"snapping tolerance", d(P::GetSnappingTolerance), 5},
        {"angle_mult", d(P::GetRotationAngleMultiple), 0.7853981633974483},
        {"default_linear_speed", d(P::GetDefaultLinearSpeed), 4},
        {"hyperlinks max_icons", i(P::GetHyperlinksMaxIcons), 25},
        {"show_context_menu", b(P::GetHyperlinksShowContextMenu), 1},
        {"hyperlinks font_size", i(P::GetHyperlinksFontSize), 10},
        {"smart tags enabled", b(P::GetSmartTagsEnabled), 0},
        {"smart tag definitions", i(P::GetSmartTagDefinitionCount), 2},
        {"ZOR flags", bits(P::GetCompressionFlags, true), 63},
        {"ZOR normal bits", bits(P::GetCompressionNormalBits, true), 8},
        {"ZOC colour bits", bits(P::GetCompressionColorBits, false), 0},
        {"ZOR use_zlib", [] { return P::UsesCompressionZlib(true) ? 1.0 : 0.0; }, 1},
        {"use_geom_dict", b(P::GetUseGeomDict), 0},
        {"merge on_append", b(P::GetMergeOnAppend), 1},
        {"collapse type", i(P::GetCollapseType), 1},
        {"auto_limit", b(P::GetAutoMemoryLimit), 1},
        {"memory limit", [] { return double(P::GetMemoryLimitBytes()); }, 0},
        {"temp_file auto", b(P::GetAutoTempFileLocation), 1},
    };
}

}  // namespace

// Runs the same table twice. Without any group each reading is zero, and text and name getters
// report failure or null; after Initialise() the same calls must give the defaults. Rows whose
// default is itself 0 can only fail in the second pass if the default changes.
TEST_F(GlobalPropsTest, GettersReadTheMissingValueUntilInitialisedThenTheDefaults) {
    const std::vector<Reading> readings = Readings();
    for (const Reading& r : readings) EXPECT_EQ(r.read(), 0.0) << r.name << " before";
    KxUString text;
    EXPECT_FALSE(KxOpGlobalProps::GetHudFontName(&text));
    EXPECT_EQ(KxOpGlobalProps::GetSmartTagCategory(0), nullptr);

    Initialise();
    // The small tolerance leaves room for rounding in fractional defaults such as 0.6 or pi/4.
    for (const Reading& r : readings) EXPECT_NEAR(r.read(), r.defaultValue, 1e-12) << r.name;
    ASSERT_TRUE(KxOpGlobalProps::GetHudFontName(&text));
    EXPECT_EQ(Text(text), u"Tahoma");
    ASSERT_TRUE(KxOpGlobalProps::GetRedlineFontName(&text));
    EXPECT_EQ(Text(text), u"Tahoma");
    // The temporary folder is a real folder, without a trailing separator.
    ASSERT_TRUE(KxOpGlobalProps::GetTempFileLocation(&text));
    // Must stop the test on an empty path, because back() on an empty string is undefined.
    ASSERT_FALSE(Text(text).empty());
    EXPECT_NE(Text(text).back(), u'/');
}

// A stored value replaces a default only when its kind matches the definition. The three stored
// options cover a mismatch (number for a bool), a matching bool and a matching number.
TEST_F(GlobalPropsTest, StoredValuesOfAnotherKindAreIgnored) {
    // The user hive holds xyz_triad as a 32-bit number and show_position as a bool.
    KxUOption::Init();
    KxUExOptionSet* stored = new KxUExOptionSet();
    // The test holds its own reference while it fills and writes the set, and drops it with
    // Release once the registry has the values.
    stored->AddRef();
    stored->DefineInt32("interface.display.hud.xyz_triad", 1, 0, 0, nullptr, nullptr);
    stored->DefineBool("interface.display.hud.show_position", true, 0, 0, nullptr, nullptr);
    stored->DefineInt32("general.undo.buffer_size", 4096, 0, 0, nullptr, nullptr);
    stored->MarkDefaults(false);  // values the user set, not default markers
    ASSERT_TRUE(stored->WriteRegistry("GlobalOptions", 0));
    stored->Release();
    // Reading back from the registry, instead of reusing the set above, makes the values take the
    // path they take at a real start.
    KxUExOptionSet* loaded = KxUExOptionSet::ReadRegistry("GlobalOptions", 0);
    KxUData number;
    ASSERT_TRUE(loaded->TryGetValue("interface.display.hud.xyz_triad", &number));
    // Proves that the number kept its kind through the registry, so the false read below comes
    // from the mismatch and not from a changed type.
    EXPECT_EQ(number.GetType(), int32_t(KxUData::eInt32));
    // Has to precede Initialise(), which defines the groups that are to pick up these values.
    KxUOptionSet::SetGlobalLoaded(loaded);

    Initialise();
    // The stored 1 would read as true if it were converted; the default false shows that it was
    // passed over.
    EXPECT_FALSE(KxOpGlobalProps::GetHudXyzTriad());
    EXPECT_TRUE(KxOpGlobalProps::GetHudShowPosition());
    // 4096 replaces the default of 524288, since both are 32-bit numbers.
    EXPECT_EQ(KxOpGlobalProps::GetUndoBufferSize(), 4096);
    // Balances the Init at the start of this test. The groups hold their own initialisation, which
    // TearDown ends.
    KxUOption::Term();
}

// Initialisation is counted: two calls need two Terminate calls, and the groups stay until the
// last one. In between, one group is removed by hand to show that the others, and the final
// Terminate, are unaffected.
TEST_F(GlobalPropsTest, CountedInitialisationAndSingleGroupRemovers) {
    Initialise();
    KxOpGlobalProps::Initialise();
    EXPECT_EQ(KxOpGlobalProps::IsInitialised(), 2);
    KxOpGlobalProps::Terminate();
    EXPECT_EQ(KxOpGlobalProps::IsInitialised(), 1);
    // Still the default of 25, so the first Terminate only lowered the count.
    EXPECT_EQ(KxOpGlobalProps::GetHyperlinksMaxIcons(), 25);

    // One remover takes both the measure and the snapping groups, because they are defined
    // together.
    KxOpGlobalProps::RemoveMeasureOptions();
    {
        // The inner block releases the lock before the getters below run.
        KxUOptionGlobalLock lock;
        EXPECT_FALSE(KxUOptionSet::IsGlobalDefined("interface.measure"));
        EXPECT_FALSE(KxUOptionSet::IsGlobalDefined("interface.snapping"));
        EXPECT_EQ(KxUOptionSet::FindGlobalSubSet("interface.snapping"), nullptr);
        EXPECT_TRUE(KxUOptionSet::IsGlobalDefined("interface.selection"));
    }
    // Reads 0, the missing value, and not the default of 1.
    EXPECT_EQ(KxOpGlobalProps::GetMeasureLineThickness(), 0);
    EXPECT_EQ(KxOpGlobalProps::GetPickRadius(), 1);

    KxOpGlobalProps::Terminate();
    EXPECT_EQ(KxOpGlobalProps::GetPickRadius(), 0);
    // The test never initialised KxUOption itself, so a count of 0 shows that the last Terminate
    // also gave back what Initialise took.
    EXPECT_EQ(KxUOption::IsInitialised(), 0);
}

// The two drawing switches are copied from the options when the display group is defined, and not
// each time an option changes.
TEST_F(GlobalPropsTest, TheDisplayDefinitionHandsThePrimitiveSwitchesOnce) {
    // Both start at the opposite of the expected value, so the 1s below can only come from the
    // definition.
    KxOglSetParametricPrimitivesEnabled(0);
    KxOglSetUseDisplayLists(0);
    Initialise();
    EXPECT_EQ(KxOglGetParametricPrimitivesEnabled(), 1);
    EXPECT_EQ(KxOglGetUseDisplayLists(), 1);
    // A later change waits for the next definition.
    ASSERT_TRUE(KxUOptionSet::SetGlobalBool("interface.display.primitives.use_display_lists", false));
    EXPECT_EQ(KxOglGetUseDisplayLists(), 1);
    KxOpGlobalProps::RemoveDisplayOptions();
    KxOpGlobalProps::DefineDisplayOptions();
    EXPECT_EQ(KxOglGetUseDisplayLists(), 1);  // the defaults again: the removal dropped the value
    KxOglSetParametricPrimitivesEnabled(1);
}

// Several options are stored in a form that differs from what callers see. This test follows both
// directions of those mappings, then the validators that disable or refuse values.
TEST_F(GlobalPropsTest, SelectionMappingsAndValidators) {
    Initialise();
    // A stored resolution number 7 reads 3; setting 8 stores number 5 and reads back 8.
    KxUName* seven = KxUName::CreateNumbered("GUI_PickResolution", 7);
    // Takes the test's own reference, given back right after the option has been set.
    seven->AddRef();
    ASSERT_TRUE(KxUOptionSet::SetGlobalName("interface.selection.resolution", seven));
    KxUName::Release(seven);
    EXPECT_EQ(KxOpGlobalProps::GetPickResolution(), 3);
    const struct {
        // Numbers 0 to 4 are stored unchanged. 5 is stored as 6 and 8 as 5, and both read back as
        // set; 9 is stored as 7, which has no reading of its own and gives 3.
        int32_t set, stored, read;
    } resolutions[] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3},
                       {4, 4, 4}, {5, 6, 5}, {8, 5, 8}, {9, 7, 3}};
    for (const auto& r : resolutions) {
        SCOPED_TRACE(r.set);
        ASSERT_TRUE(KxOpGlobalProps::SetPickResolution(r.set));
        KxUName* name = KxUOptionSet::GetGlobalName("interface.selection.resolution");
        ASSERT_NE(name, nullptr);
        // The internal name is the enumeration, a colon and the number, so setting 5 gives
        // "GUI_PickResolution:6".
        EXPECT_EQ(std::string(name->GetInternalName()), "GUI_PickResolution:" + std::to_string(r.stored));
        KxUName::Release(name);
        EXPECT_EQ(KxOpGlobalProps::GetPickResolution(), r.read);
    }

    // Behaviour 1 keeps the method; 0 after it enables again with method 0.
    EXPECT_EQ(KxOpGlobalProps::GetHighlightBehaviour(), 3);
    EXPECT_DOUBLE_EQ(KxOpGlobalProps::GetHighlightTintLevel(), 0.25);
    // A behaviour joins two options: 1 means the highlight is off, while 0, 2 and 3 mean it is on
    // with method 0, 1 and 2. Turning it off therefore leaves method 2 in place.
    ASSERT_TRUE(KxOpGlobalProps::SetHighlightBehaviour(1));
    EXPECT_EQ(KxOpGlobalProps::GetHighlightBehaviour(), 1);
    EXPECT_EQ(Method(), 2);
    EXPECT_TRUE(IsDisabled("interface.selection.highlight.tint_factor"));
    EXPECT_TRUE(IsDisabled("interface.selection.highlight.colour.red"));
    ASSERT_TRUE(KxOpGlobalProps::SetHighlightBehaviour(0));
    EXPECT_EQ(KxOpGlobalProps::GetHighlightBehaviour(), 0);
    EXPECT_TRUE(KxUOptionSet::GetGlobalBool("interface.selection.highlight.enabled"));
    EXPECT_EQ(Method(), 0);
    EXPECT_FALSE(IsDisabled("interface.selection.highlight.colour.red"));
    // The tint factor is enabled only for method 2 while the highlight is on.
    const struct {
        // Behaviour 2 maps to method 1 and behaviour 3 to method 2; only the last row leaves the
        // tint factor enabled.
        int32_t behaviour, method;
        bool tintDisabled;
    } tints[] = {{0, 0, true}, {2, 1, true}, {3, 2, false}};
    for (const auto& t : tints) {
        SCOPED_TRACE(t.behaviour);
        ASSERT_TRUE(KxOpGlobalProps::SetHighlightBehaviour(t.behaviour));
        EXPECT_EQ(Method(), t.method);
        EXPECT_EQ(KxOpGlobalProps::GetHighlightBehaviour(), t.behaviour);
        EXPECT_EQ(IsDisabled("interface.selection.highlight.tint_factor"), t.tintDisabled);
    }

    // The pick radius refuses 0 and 10 and keeps its value.
    for (int32_t radius : {0, 10})
        EXPECT_FALSE(KxUOptionSet::SetGlobalInt32("interface.selection.pick_radius", radius));
    EXPECT_EQ(KxOpGlobalProps::GetPickRadius(), 1);

    // fill_in_detail is disabled without a guaranteed frame rate, and the mode is then 0.
    EXPECT_FALSE(IsDisabled("interface.display.detail.fill_in_detail"));
    ASSERT_TRUE(KxUOptionSet::SetGlobalBool("interface.display.detail.fill_in_detail", false));
    // The mode adds 1 for a guaranteed frame rate and 2 for filling in detail, so the default 3
    // drops to 1 here.
    EXPECT_EQ(KxOpGlobalProps::GetDetailMode(), 1);
    ASSERT_TRUE(KxUOptionSet::SetGlobalBool("interface.display.detail.guarantee_frame_rate", false));
    EXPECT_TRUE(IsDisabled("interface.display.detail.fill_in_detail"));
    // A disabled option still accepts a value. The write succeeds, yet the mode stays 0 because
    // the frame rate is no longer guaranteed.
    ASSERT_TRUE(KxUOptionSet::SetGlobalBool("interface.display.detail.fill_in_detail", true));
    EXPECT_EQ(KxOpGlobalProps::GetDetailMode(), 0);
}

// The number of an enumeration option is parsed from its internal name. The cases cover a missing
// number, a second colon, trailing letters, a sign, and both sides of the int32 limit: 2147483647
// is accepted and 2147483648 reads 0.
TEST_F(GlobalPropsTest, EnumerationNumbersReadZeroUnlessPlainDigitsFollowTheLastColon) {
    Initialise();
    const struct {
        const char* internal;
        int32_t mode;
    } cases[] = {
        {"KxOaTransparencyMode:1", 1},
        {"KxOaTransparencyMode:", 0},
        {"KxOaTransparencyMode", 0},
        {"a:7:2", 2},
        {"KxOaTransparencyMode:2x", 0},
        {"KxOaTransparencyMode:-1", 0},
        {"KxOaTransparencyMode:2147483647", 2147483647},
        {"KxOaTransparencyMode:2147483648", 0},
        {"KxOaTransparencyMode:99999999999999999999", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.internal);
        // The name is built from raw text because the malformed forms have to reach the parser
        // unchanged.
        KxUName* name = new KxUName(nullptr, c.internal);
        name->AddRef();
        ASSERT_TRUE(KxUOptionSet::SetGlobalName("interface.display.transparency.mode", name));
        KxUName::Release(name);
        EXPECT_EQ(KxOpGlobalProps::GetTransparencyMode(), c.mode);
    }
    // The three transparency modes have their texts, and so are offered as choices.
    KxUOptionGlobalLock lock;
    int32_t index = -1;
    KxUOptionSet* set = KxUOptionSet::ResolveGlobal("interface.display.transparency.mode", &index);
    // The loop ended on a name with an unusable number, so a regular one is put back before the
    // choices are asked for.
    ASSERT_TRUE(KxUOptionSet::SetGlobalName("interface.display.transparency.mode",
                                            KxUName::CreateNumbered("KxOaTransparencyMode", 0)));
    KxUPtrVector<KxUName> choices;
    ASSERT_EQ(set->GetEnumChoices(index, &choices), 3);
    EXPECT_EQ(std::u16string(choices.GetAt(1)->GetUserName()), u"Delay and Blend");
    EXPECT_EQ(std::u16string(choices.GetAt(2)->GetUserName()), u"Delay, Sort and Blend");
    // The caller owns a reference to each returned choice and has to release it.
    for (int32_t i = 0; i < choices.GetLength(); ++i) KxUName::Release(choices.GetAt(i));
}

// Passes a whole viewer record through the options and back, then tests the limits of the snapping
// and rotation values.
TEST_F(GlobalPropsTest, ViewerRecordSnappingAndRotation) {
    KxNvNavRecord record;
    // A value that is no default, planted to show that GetViewerSettings resets the record even
    // when no viewer group exists.
    record.radius = 9;
    KxOpGlobalProps::GetViewerSettings(&record);
    EXPECT_EQ(record.radius, 0.3);
    EXPECT_EQ(record.height, 1.8);
    EXPECT_EQ(record.eyeHeight, 0.15);
    EXPECT_EQ(record.thirdPersonDistance, 3.0);
    EXPECT_EQ(record.thirdPersonCorrection, 1);
    // One sum stands for four zero checks, which works because none of these fields is expected to
    // be negative.
    EXPECT_EQ(record.cameraMode + record.collisionDetection + record.autoCrouch + record.gravity, 0);

    Initialise();
    // The values set here differ from the defaults checked above, so a field lost on the way in or
    // out shows up.
    record.radius = 0.5;
    record.cameraMode = KxNvViewerSettings::eThirdPerson;
    record.gravity = 1;
    record.thirdPersonAngle = 0.25;
    record.SetAvatar("diver");
    record.eyeHeight = 0.25;
    record.collisionDetection = 1;
    record.autoCrouch = 1;
    record.thirdPersonCorrection = 0;
    record.thirdPersonDistance = 4.5;
    KxOpGlobalProps::SetViewerSettings(record);
    KxNvNavRecord back;
    KxOpGlobalProps::GetViewerSettings(&back);
    EXPECT_EQ(back.radius, 0.5);
    EXPECT_EQ(back.eyeHeight, 0.25);
    EXPECT_EQ(back.collisionDetection, 1);
    EXPECT_EQ(back.autoCrouch, 1);
    EXPECT_EQ(back.thirdPersonCorrection, 0);
    EXPECT_EQ(back.thirdPersonDistance, 4.5);
    EXPECT_EQ(back.cameraMode, 1);
    EXPECT_EQ(back.gravity, 1);
    EXPECT_EQ(back.thirdPersonAngle, 0.25);
    ASSERT_NE(back.GetAvatar(), nullptr);
    EXPECT_STREQ(back.GetAvatar(), "diver");
    // The camera mode has no option of its own number; it is kept as this bool.
    EXPECT_TRUE(KxUOptionSet::GetGlobalBool("interface.viewpoints.viewer.third_person.enabled"));
    // These last three fields have no option behind them and come from the freshly constructed
    // record.
    EXPECT_EQ(back.actualHeight, 1.8);
    EXPECT_EQ(back.gravityValue, 9.8);
    EXPECT_EQ(back.terminalVelocity, 50.0);

    // Snapping: truncated toward zero; the validator and the int32 range refuse the rest.
    EXPECT_TRUE(KxOpGlobalProps::SetSnappingTolerance(7.9));
    EXPECT_EQ(KxOpGlobalProps::GetSnappingTolerance(), 7.0);
    // 30 is above the limit of 25 and 0.5 truncates to 0, below the minimum of 1. The others have
    // no int32 value at all.
    const double refused[] = {30,
                              0.5,
                              std::nan(""),
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              3e9,
                              -3e9};
    for (double value : refused) {
        EXPECT_FALSE(KxOpGlobalProps::SetSnappingTolerance(value)) << value;
        EXPECT_EQ(KxOpGlobalProps::GetSnappingTolerance(), 7.0);
    }
    // The limit is pi, so 4.0 is refused and 3.0 accepted.
    EXPECT_FALSE(KxUOptionSet::SetGlobalAngle("interface.snapping.rotation.angle_sensitivity", 4.0));
    EXPECT_TRUE(KxUOptionSet::SetGlobalAngle("interface.snapping.rotation.angle_sensitivity", 3.0));
    // The speed is disabled because override_linear_speed defaults to false, but its value can
    // still be read.
    EXPECT_TRUE(IsDisabled("interface.viewpoints.default_linear_speed"));
    EXPECT_EQ(KxOpGlobalProps::GetDefaultLinearSpeed(), 4);
}

// Walks through the choice in order of priority: a current avatar that is listed stays, then the
// preferred name, then the first entry with parts.
TEST_F(GlobalPropsTest, ChoosingTheDefaultAvatarKeepsItADefault) {
    Initialise();
    // An empty list offers nothing to choose, so the avatar keeps its empty default.
    KxOpGlobalProps::ChooseDefaultAvatar(nullptr, 0);
    EXPECT_EQ(AvatarText(), "");
    ASSERT_TRUE(KxOpGlobalProps::SetAvatar("nobody"));
    const KxOpAvatarEntry avatars[] = {{"diver", 2}, {"construction_worker", 0}, {"pilot", 1}};
    KxOpGlobalProps::ChooseDefaultAvatar(avatars, 3);
    // The preferred name wins although it has no parts and diver, listed earlier, has two.
    EXPECT_EQ(AvatarText(), "construction_worker");
    const KxOpAvatarEntry others[] = {{"diver", 0}, {"pilot", 1}};
    ASSERT_TRUE(KxOpGlobalProps::SetAvatar("nobody"));
    KxOpGlobalProps::ChooseDefaultAvatar(others, 2);
    // Without the preferred name, diver is passed over for having no parts.
    EXPECT_EQ(AvatarText(), "pilot");
    KxOpGlobalProps::ChooseDefaultAvatar(avatars, 3);
    EXPECT_EQ(AvatarText(), "pilot");  // a listed avatar stays

    // The choice is written as a default marker, not as a user setting.
    KxOpGlobalProps::ChooseDefaultAvatar(avatars + 1, 1);
    // The one-entry list lacks pilot, so the current avatar is replaced.
    EXPECT_EQ(AvatarText(), "construction_worker");
    {
        KxUOptionGlobalLock lock;
        ASSERT_TRUE(
            KxUOptionSet::GetGlobalSet()->WriteRegistry("GlobalOptions", kKxUOptionRegistryDefaultMarkers));
    }
    const std::string section = KeySection("GlobalOptions\\interface\\viewpoints\\viewer\\third_person");
    // The key holds an entry for the avatar but not its text, which is how a default marker
    // differs from a user's value.
    EXPECT_NE(section.find("\"avatar\"="), std::string::npos) << section;
    EXPECT_EQ(section.find("construction_worker"), std::string::npos) << section;
}

}  // namespace global_props_test
