/*
 * Checks unit conversion, display formatting and text parsing against fixed expected values,
 * mostly through tables of cases looped over with a trace label. The formatting calls take no
 * settings as arguments: a test writes the global option set "interface.disp_units" through the
 * fixture's setters, and the next format call reads it from there. That set is shared state, so
 * the fixture defines it before a test body and removes it afterwards, and a changed format does
 * not reach the next test. The last test works without the fixture because it counts the
 * component's initialisations itself.
 */
#include "kernel/unit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "runtime/data.h"
#include "runtime/name.h"
#include "runtime/option_global.h"
#include "runtime/resource.h"
#include "runtime/string.h"
#include "testing/runtime_scope.h"

namespace unit_test {

namespace {

// A KxUString may have no buffer at all, and building a std::u16string from a null pointer is
// undefined, so null becomes the empty string.
std::u16string Text(const KxUString& s) {
    return s.GetData() ? std::u16string(s.GetData()) : std::u16string();
}

// The unit component with its options at their defaults (metres, decimal, 3 places, 1/256).
class KxOaUnitTest : public ::testing::Test {
protected:
    // The runtime scope is a member, so it is already up when the options are defined here and
    // goes down only after TearDown has removed them.
    void SetUp() override { KxOaUnit::Initialise(); }
    void TearDown() override { KxOaUnit::Terminate(); }

    // Enumerated options are set by a numbered name, not by the bare integer. The reference taken
    // before the call and released after it keeps the name alive while the option set works with
    // it. A refused value fails the running test but does not stop it.
    static void SetEnum(const char* path, const char* base, int32_t number) {
        KxUName* name = KxUName::CreateNumbered(base, number);
        name->AddRef();
        EXPECT_TRUE(KxUOptionSet::SetGlobalName(path, name));
        KxUName::Release(name);
    }
    // One value from 0 to 16 selects both the unit and the layout: 3 is decimal millimetres, 11 is
    // feet with inches and a fraction.
    static void SetLinearFormat(int32_t value) {
        SetEnum("interface.disp_units.linear_format", "GUI_OptionsUnitsLinearFormat", value);
    }
    // The value is a shift, not a denominator: the fraction is 1 / (2 << value), so 2 gives
    // eighths and 7 gives 1/256.
    static void SetFractionShift(int32_t value) {
        SetEnum("interface.disp_units.fractional_precision", "KxOaFrationalPrecision", value);
    }
    // Value 1 selects degrees, minutes and seconds, and 2 selects radians.
    static void SetAngularFormat(int32_t value) {
        SetEnum("interface.disp_units.angular_format", "GUI_OptionsUnitsAngularFormat", value);
    }
    static std::u16string Length(double x, int32_t unit, bool appendUnit, int32_t power) {
        KxUString out;
        KxOaUnit::FormatLength(x, unit, &out, appendUnit, power);
        return Text(out);
    }
    static std::u16string Angle(double x, int32_t unit, bool appendUnit) {
        KxUString out;
        KxOaUnit::FormatAngle(x, unit, &out, appendUnit);
        return Text(out);
    }

    KxTestRuntimeScope m_runtime;
};

// The factors are compared with EXPECT_EQ, not within a tolerance, so even a last-bit difference
// fails. Deriving a factor by another route, say by multiplying two others, can change that bit.
TEST_F(KxOaUnitTest, LinearFactorsAreTheStoredConstants) {
    struct Case {
        int32_t from, to;
        double factor;
    };
    // The rows written as 1 / x expect the reciprocal of the opposite direction's constant,
    // divided in double precision. The last three rows use 11, one past eMicroInches, and -1, to
    // show that an unknown unit on either side gives a factor of 1.
    const Case cases[] = {
        {KxOaUnit::eMetres, KxOaUnit::eFeet, 3.2808398950131235},
        {KxOaUnit::eMiles, KxOaUnit::eMetres, 1609.344},
        {KxOaUnit::eCentimetres, KxOaUnit::eYards, 0.010936132983377079},
        {KxOaUnit::eCentimetres, KxOaUnit::eMicroInches, 393700.78740157484},
        {KxOaUnit::eKilometres, KxOaUnit::eFeet, 3280.839895013123},
        {KxOaUnit::eFeet, KxOaUnit::eKilometres, 1 / 3280.839895013123},
        {KxOaUnit::eMils, KxOaUnit::eMetres, 1 / 39370.07874015748},
        {KxOaUnit::eMicroInches, KxOaUnit::eCentimetres, 1 / 393700.78740157484},
        {KxOaUnit::eMicroInches, KxOaUnit::eMillimetres, 1 / 39370.07874015748},
        {KxOaUnit::eFeet, KxOaUnit::eInches, 12},
        {KxOaUnit::eInches, KxOaUnit::eMillimetres, 25.4},
        {KxOaUnit::eYards, KxOaUnit::eYards, 1},
        {11, KxOaUnit::eMetres, 1},
        {KxOaUnit::eMetres, 11, 1},
        {-1, KxOaUnit::eFeet, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        EXPECT_EQ(KxOaUnit::GetLinearConversion(c.from, c.to), c.factor);
    }
    EXPECT_EQ(KxOaUnit::GetAngularConversion(KxOaUnit::eDegrees, KxOaUnit::eRadians), 0.017453292519943295);
    EXPECT_EQ(KxOaUnit::GetAngularConversion(KxOaUnit::eRadians, KxOaUnit::eDegrees), 57.29577951308232);
    EXPECT_EQ(KxOaUnit::GetAngularConversion(KxOaUnit::eRadians, KxOaUnit::eRadians), 1);
}

// The factor from metres to centimetres is 100, raised to the power of the value's kind: an area
// of 2 becomes 2 * 100 * 100 = 20000 and a volume of 2 becomes 2 * 100 * 100 * 100 = 2e6. The kind
// itself must survive the conversion.
TEST_F(KxOaUnitTest, ConvertsValuesByTheirKindPower) {
    KxUData value, out;
    value.SetDouble(2, KxUData::eArea);
    KxOaUnit::ConvertMeasureValue(&out, value, KxOaUnit::eMetres, KxOaUnit::eCentimetres);
    EXPECT_EQ(out.GetType(), KxUData::eArea);
    EXPECT_DOUBLE_EQ(out.GetDouble(), 20000);
    value.SetDouble(2, KxUData::eVolume);
    KxOaUnit::ConvertMeasureValue(&out, value, KxOaUnit::eMetres, KxOaUnit::eCentimetres);
    EXPECT_DOUBLE_EQ(out.GetDouble(), 2e6);
    // A plain real carries no dimension, so it stays 2 although the units differ.
    value.SetDouble(2, KxUData::eReal);
    KxOaUnit::ConvertMeasureValue(&out, value, KxOaUnit::eMetres, KxOaUnit::eCentimetres);
    EXPECT_EQ(out.GetType(), KxUData::eReal);
    EXPECT_EQ(out.GetDouble(), 2);
    value.SetPoint3(1, 2, 3);
    KxOaUnit::ConvertMeasureValue(&out, value, KxOaUnit::eMetres, KxOaUnit::eMillimetres);
    ASSERT_NE(out.GetPoint(), nullptr);
    EXPECT_EQ(out.GetPoint()[0], 1000);
    EXPECT_EQ(out.GetPoint()[2], 3000);
    value.SetWString(u"text");
    KxOaUnit::ConvertMeasureValue(&out, value, KxOaUnit::eMetres, KxOaUnit::eMillimetres);
    EXPECT_TRUE(out.Equals(value));

    value.SetDouble(180, KxUData::eAngle);
    KxOaUnit::ConvertAngleValue(&out, value, KxOaUnit::eDegrees, KxOaUnit::eRadians);
    EXPECT_EQ(out.GetType(), KxUData::eAngle);
    EXPECT_DOUBLE_EQ(out.GetDouble(), M_PI);
}

TEST_F(KxOaUnitTest, OptionValuesMapToUnitsAndFormats) {
    // Neither a unit nor a format has the value -5, so a call that left an output unwritten would
    // show.
    int32_t unit = -5, format = -5;
    EXPECT_TRUE(KxOaUnit::LinearOptionToUnits(11, &unit, &format));
    EXPECT_EQ(unit, KxOaUnit::eFeet);
    EXPECT_EQ(format, KxOaUnit::eFeetInchesFraction);
    // Option values and unit numbers are separate sequences: option 0 is kilometres, while unit 0
    // is metres. One must not be passed for the other.
    EXPECT_TRUE(KxOaUnit::LinearOptionToUnits(0, &unit, &format));
    EXPECT_EQ(unit, KxOaUnit::eKilometres);
    EXPECT_TRUE(KxOaUnit::LinearOptionToUnits(16, &unit, &format));
    EXPECT_EQ(format, KxOaUnit::eFeetDecimalInchesSymbols);
    // On an unknown option value the two outputs behave differently: the unit keeps its 99, but
    // the format, still 6 from the call before, is reset to decimal.
    unit = 99;
    EXPECT_FALSE(KxOaUnit::LinearOptionToUnits(17, &unit, &format));
    EXPECT_EQ(unit, 99);
    EXPECT_EQ(format, KxOaUnit::eDecimal);
    EXPECT_TRUE(KxOaUnit::AngularOptionToUnits(2, &unit, &format));
    EXPECT_EQ(unit, KxOaUnit::eRadians);
    EXPECT_FALSE(KxOaUnit::AngularOptionToUnits(3, &unit, &format));

    EXPECT_EQ(KxOaUnit::GetDisplayLinearUnit(), KxOaUnit::eMetres);
    EXPECT_EQ(KxOaUnit::GetDecimalPlaces(), 3);
    EXPECT_EQ(KxOaUnit::GetFractionDenominator(), 256);
    SetLinearFormat(3);
    EXPECT_EQ(KxOaUnit::GetDisplayLinearUnit(), KxOaUnit::eMillimetres);
    EXPECT_DOUBLE_EQ(KxOaUnit::GetDisplayLinearConversion(KxOaUnit::eMetres), 1000);
    SetAngularFormat(2);
    EXPECT_EQ(KxOaUnit::GetDisplayAngularUnit(), KxOaUnit::eRadians);
    EXPECT_FALSE(KxOaUnit::IsAngularDms());
    // A number of places outside the option's range is refused as a whole, not clamped, so the
    // earlier 3 stays in force.
    EXPECT_FALSE(KxUOptionSet::SetGlobalInt32("interface.disp_units.decimal_places", 18));
    EXPECT_EQ(KxOaUnit::GetDecimalPlaces(), 3);
}

TEST_F(KxOaUnitTest, FractionPrecisionIsDisabledForDecimalFormats) {
    // Held to the end of the test, because the set pointer and index resolved below refer to the
    // global options and are used again after the format changes.
    KxUOptionGlobalLock lock;
    int32_t index = -1;
    KxUOptionSet* set = KxUOptionSet::ResolveGlobal("interface.disp_units.fractional_precision", &index);
    ASSERT_NE(set, nullptr);
    ASSERT_GE(index, 0);
    // The default format is decimal and has no fractions, so their precision is disabled until a
    // fractional format is chosen. The state is worked out from the linear format and needs no
    // separate call.
    EXPECT_TRUE(set->IsOptionDisabled(index, nullptr));
    SetLinearFormat(11);
    EXPECT_FALSE(set->IsOptionDisabled(index, nullptr));
    EXPECT_EQ(std::u16string(KxUResource::LookUp("KxOaFrationalPrecision:2", nullptr)), u"1/8");
    EXPECT_EQ(std::u16string(KxUResource::LookUp("KxOaFrationalPrecision:7", nullptr)), u"1/256");
}

TEST_F(KxOaUnitTest, DecimalLengthsFollowTheDisplaySettings) {
    EXPECT_EQ(Length(1.5, KxOaUnit::eMetres, false, 1), u"1.500");
    EXPECT_EQ(Length(1.5, KxOaUnit::eMetres, true, 1), u"1.500 m");
    EXPECT_EQ(Length(1.5, KxOaUnit::eMetres, true, 2), u"1.500 m\u00B2");
    EXPECT_EQ(Length(1.5, KxOaUnit::eMetres, true, 3), u"1.500 m\u00B3");
    // Three places would print this as 0.000, so a value too small for the setting gets more
    // digits instead of vanishing.
    EXPECT_EQ(Length(0.00005, KxOaUnit::eMetres, false, 1), u"0.00005");
    SetLinearFormat(11);
    // Areas and volumes are decimal whatever the format.
    EXPECT_EQ(Length(2.25, KxOaUnit::eFeet, true, 2), u"2.250 ft\u00B2");
}

// The value is in the leading unit of its format, and the remainder is passed down from unit to
// unit. For 5.53125 ft the remainder is 0.53125 * 12 = 6.375 in, printed as 6in 3/8; 2.5 yd leaves
// half a yard, which is 1ft 6in.
TEST_F(KxOaUnitTest, ImperialFormatsSplitIntoTheirParts) {
    struct Case {
        int32_t linearFormat;
        int32_t shift;  // denominator 2 << shift
        double x;
        const char16_t* text;
    };
    // Rounding happens at the smallest part only, so 11.99 in becomes 12in at eighths. The sign is
    // kept apart from the whole numbers; otherwise -0.5 ft, whose whole part is 0, would lose its
    // minus.
    const Case cases[] = {
        {11, 2, 5.5, u"5ft 6in"},
        {11, 2, 5.53125, u"5ft 6in 3/8"},
        {11, 2, 5.0 + 11.99 / 12, u"5ft 12in"},  // no carry into the feet
        {11, 2, -0.5, u"-0ft 6in"},
        {13, 2, -2.999, u"-3in"},
        {13, 2, -0.25, u"-0in 1/4"},
        {13, 2, 2.5, u"2in 1/2"},
        {10, 2, 5.5, u"5ft 6.000"},
        {8, 2, 2.5, u"2yd 1ft 6in"},
        {6, 2, 1.5, u"1mi 880yd 0ft 0in"},
        {16, 2, 5.5, u"5' - 6.000\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.linearFormat << " " << c.x);
        SetLinearFormat(c.linearFormat);
        SetFractionShift(c.shift);
        int32_t unit = 0;
        // Only the unit is needed here, so the format output is passed as null.
        KxOaUnit::LinearOptionToUnits(c.linearFormat, &unit, nullptr);
        EXPECT_EQ(Length(c.x, unit, false, 1), c.text);
    }
    // Enormous and non-finite values format without overflow.
    SetLinearFormat(11);
    // The whole part of 1e300 fits no integer type, and NAN has none, so a plain cast would be
    // undefined. Just the presence of some text is checked, not its wording.
    EXPECT_FALSE(Length(1e300, KxOaUnit::eFeet, false, 1).empty());
    EXPECT_FALSE(Length(NAN, KxOaUnit::eFeet, false, 1).empty());
}

TEST_F(KxOaUnitTest, AnglesInDecimalAndDegreesMinutesSeconds) {
    // Degrees and radians both print their number unchanged under the same settings, so the unit
    // passed in decides the suffix and no conversion to the display unit takes place.
    EXPECT_EQ(Angle(10.5, KxOaUnit::eDegrees, true), u"10.500\u00B0");
    EXPECT_EQ(Angle(1.5, KxOaUnit::eRadians, true), u"1.500 rad");
    EXPECT_EQ(Angle(1.5, KxOaUnit::eRadians, false), u"1.500");
    SetAngularFormat(1);
    // Half a degree is 30 minutes and leaves 0 seconds. The seconds carry no closing mark, whether
    // or not the unit is asked for, and -0.5 keeps its minus before a zero degree part.
    EXPECT_EQ(Angle(10.5, KxOaUnit::eDegrees, true), u"10\u00B030'0.000");
    EXPECT_EQ(Angle(-10.5, KxOaUnit::eDegrees, false), u"-10\u00B030'0.000");
    EXPECT_EQ(Angle(-0.5, KxOaUnit::eDegrees, false), u"-0\u00B030'0.000");
}

TEST_F(KxOaUnitTest, ParsesNumbersWithFractions) {
    struct Case {
        const char16_t* text;
        bool ok;
        double value;
        bool whole;
        bool fraction;
        int32_t used;
    };
    // The last column counts the characters consumed, leading spaces included: "  -5 1/2" uses all
    // 8, while "5 ft 3/8" stops after the 5, before the space. A zero denominator yields the
    // numerator alone with no fraction reported, yet all of "1/0" is consumed. A denominator
    // beyond 32 bits makes the parse fail.
    const Case cases[] = {
        {u"5 3/8", true, 5.375, true, true, 5},   {u"3/8", true, 0.375, false, true, 3},
        {u"-3/8", true, -0.375, false, true, 4},  {u"1/0", true, 1, false, false, 3},
        {u"  -5 1/2", true, -5.5, true, true, 8}, {u"2.5", true, 2.5, true, false, 3},
        {u"5 ft 3/8", true, 5, true, false, 1},   {u"3/x", false, 0, false, false, 0},
        {u"", false, 0, true, false, 0},          {u"   ", false, 0, true, false, 0},
        {u"abc", false, 0, true, false, 0},       {u"1/99999999999", false, 0, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        double value = 0;
        bool whole = true, fraction = false;
        const char16_t* end = nullptr;
        EXPECT_EQ(KxOaUnit::ParseNumber(c.text, &value, &whole, &fraction, &end), c.ok);
        // After a failure the outputs are not compared, so the remaining columns of the failing
        // rows carry no expectation.
        if (!c.ok) continue;
        EXPECT_DOUBLE_EQ(value, c.value);
        EXPECT_EQ(whole, c.whole);
        EXPECT_EQ(fraction, c.fraction);
        EXPECT_EQ(end - c.text, c.used);
    }
}

TEST_F(KxOaUnitTest, ParsesMeasures) {
    struct Case {
        const char16_t* text;
        double value;
    };
    // The result is in the first unit named: "2yd 3in" is 2 + 3/36 yards and "1mi 880yd" is 1 +
    // 880/1760 = 1.5 miles. A bare number after feet counts as inches. For angles, 10 degrees 30'
    // 36 is 10 + 30/60 + 36/3600 = 10.51. Text without a number gives 0, which a caller cannot
    // tell from a real zero.
    const Case cases[] = {
        {u"5 3/8", 5.375},
        {u"10\u00B030'", 10.5},
        {u"-10\u00B030'", -10.5},
        {u"10\u00B030'36", 10.51},
        {u"5ft 6in", 5.5},
        {u"5ft 6in 3/8", 5 + 6.375 / 12},
        {u"5ft 6", 5.5},
        {u"2yd 1ft", 2 + 1.0 / 3},
        {u"2yd 3in", 2 + 3.0 / 36},
        {u"1mi 880yd", 1.5},
        {u"- 1ft", -1},
        {u"", 0},
        {u"   ", 0},
        {u"x", 0},
        {u"ft", 0},
        {u"\u00B0", 0},
        {u"-", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        EXPECT_NEAR(KxOaUnit::ParseMeasure(c.text), c.value, 1e-12);
    }
    EXPECT_EQ(KxOaUnit::ParseMeasure(nullptr), 0);
    EXPECT_EQ(KxOaUnit::SkipSpaces(u"  "), nullptr);
    EXPECT_EQ(std::u16string(KxOaUnit::SkipSpaces(u" \tx")), u"x");
}

TEST_F(KxOaUnitTest, RevisionFollowsChangesOfTheSet) {
    // -1 matches no revision the set has here, while the second entry already equals the 0 used
    // for a null object. The first call therefore reports a change from the display half alone and
    // stores it, so the second call reports none.
    int32_t pair[2] = {-1, 0};
    EXPECT_TRUE(KxOaUnit::HaveDisplayUnitsChanged(pair, nullptr));
    EXPECT_FALSE(KxOaUnit::HaveDisplayUnitsChanged(pair, nullptr));
    const int32_t before = KxOaUnit::GetDisplayUnitsRevision();
    EXPECT_NE(before, 0);
    EXPECT_TRUE(KxUOptionSet::SetGlobalInt32("interface.disp_units.decimal_places", 4));
    EXPECT_NE(KxOaUnit::GetDisplayUnitsRevision(), before);
    EXPECT_TRUE(KxOaUnit::HaveDisplayUnitsChanged(pair, nullptr));
    EXPECT_FALSE(KxOaUnit::HaveDisplayUnitsChanged(pair, nullptr));
    const int32_t objectRevision = 7;
    // The set has not changed since the last call; the difference is 7 against the stored 0.
    EXPECT_TRUE(KxOaUnit::HaveDisplayUnitsChanged(pair, &objectRevision));
    EXPECT_EQ(pair[1], 7);
}

TEST(KxOaUnitComponent, RemovesItsOptionsAtTheLastTerminate) {
    KxTestRuntimeScope runtime;
    // The option module gets an initialisation of its own, so it can still be asked about the set
    // after the unit component has gone down.
    KxUOption::Init();
    KxOaUnit::Initialise();
    KxOaUnit::Initialise();
    // The result is a count, not a flag: the first Terminate lowers it to 1 and leaves the options
    // defined, and the second removes them.
    EXPECT_EQ(KxOaUnit::IsInitialised(), 2);
    KxOaUnit::Terminate();
    EXPECT_TRUE(KxUOptionSet::IsGlobalDefined("interface.disp_units.decimal_places"));
    KxOaUnit::Terminate();
    EXPECT_EQ(KxOaUnit::IsInitialised(), 0);
    EXPECT_FALSE(KxUOptionSet::IsGlobalDefined("interface.disp_units.decimal_places"));
    EXPECT_EQ(KxOaUnit::GetDisplayUnitsRevision(), 0);
    KxUOption::Term();
}

}  // namespace

}  // namespace unit_test
