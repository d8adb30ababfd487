/*
 * These tests drive the static functions of KxOaUnit from outside: conversion factors, display
 * settings, formatted texts, and the parsing of typed numbers and lengths. Display settings live
 * in the global option set, so a test changes an option first, either through the helpers of the
 * fixture or through the setters, and then formats or reads back. The fixture brings the component
 * up and down around each of its tests, so changed settings do not carry over to the next one.
 * Most tests run a table of cases whose last columns are the expected results. The final test
 * stands outside the fixture because it counts the initialisations itself.
 */
#include "scene/unit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "math/transform.h"
#include "runtime/data.h"
#include "runtime/name.h"
#include "runtime/option_global.h"
#include "runtime/resource.h"
#include "runtime/string.h"
#include "testing/runtime_scope.h"

namespace unit_test {

namespace {

// An empty KxUString may hand out a null pointer, and building a std::u16string from null is
// undefined, so null becomes an empty string. A null text and an empty text therefore compare as
// equal in these tests.
std::u16string Text(const KxUString& s) {
    return s.GetData() ? std::u16string(s.GetData()) : std::u16string();
}

// The unit component with its options at their defaults (metres, decimal, 3 places, 1/256).
class KxOaUnitTest : public ::testing::Test {
protected:
    void SetUp() override { KxOaUnit::Initialise(); }
    void TearDown() override { KxOaUnit::Terminate(); }

    // Options of this kind hold a name made of a base and a number, not a plain integer. The
    // reference taken with AddRef is given back by Release after the store. The check is an EXPECT
    // and not an ASSERT, so Release is reached even when the store refuses the name.
    static void SetEnum(const char* path, const char* base, int32_t number) {
        KxUName* name = KxUName::CreateNumbered(base, number);
        name->AddRef();
        EXPECT_TRUE(KxUOptionSet::SetGlobalName(path, name));
        KxUName::Release(name);
    }
    // The value is the option number 0-16, which differs from the Linear enum: option 3 means
    // millimetres, while eMillimetres is 2. An option stands for a unit and a display format
    // together, for example 11 for feet with fractional inches.
    static void SetLinearFormat(int32_t value) {
        SetEnum("interface.disp_units.linear_format", "GUI_OptionsUnitsLinearFormat", value);
    }
    // The value is a shift and not the denominator itself: 2 gives 2 << 2 = 8, so eighths, and 7
    // gives 2 << 7 = 256.
    static void SetFractionShift(int32_t value) {
        SetEnum("interface.disp_units.fractional_precision", "KxOaFrationalPrecision", value);
    }
    static void SetAngularFormat(int32_t value) {
        SetEnum("interface.disp_units.angular_format", "GUI_OptionsUnitsAngularFormat", value);
    }
    // The number is taken as being in `unit` already and is not converted to the display unit.
    // Only the style, the decimal places and the fraction precision come from the options.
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

    // As a member it is constructed before SetUp runs and destroyed after TearDown, so the runtime
    // is there for the whole life of the unit component.
    KxTestRuntimeScope m_runtime;
};

// The factors are compared bit for bit with EXPECT_EQ, so a factor computed by another route, such
// as by way of metres, may fail here through a difference in its last digit.
TEST_F(KxOaUnitTest, LinearFactorsAreTheStoredConstants) {
    struct Case {
        int32_t from, to;
        double factor;
    };
    // Reverse factors are written as 1 / x because that division has to give the very same double.
    // The rows with 11 and -1 lie just outside the enum and expect the neutral factor 1 in either
    // position.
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

// The kind stored in the value selects the power of the factor: 2 m² becomes 2 * 100² = 20000 cm²,
// and 2 m³ becomes 2 * 100³ = 2e6 cm³. The same `out` is used again for each kind, so its type has
// to be replaced along with its number.
TEST_F(KxOaUnitTest, ConvertsValuesByTheirKindPower) {
    KxUData value, out;
    value.SetDouble(2, KxUData::eArea);
    KxOaUnit::ConvertMeasureValue(&out, value, KxOaUnit::eMetres, KxOaUnit::eCentimetres);
    EXPECT_EQ(out.GetType(), KxUData::eArea);
    EXPECT_DOUBLE_EQ(out.GetDouble(), 20000);
    value.SetDouble(2, KxUData::eVolume);
    KxOaUnit::ConvertMeasureValue(&out, value, KxOaUnit::eMetres, KxOaUnit::eCentimetres);
    EXPECT_DOUBLE_EQ(out.GetDouble(), 2e6);
    value.SetDouble(2, KxUData::eReal);
    KxOaUnit::ConvertMeasureValue(&out, value, KxOaUnit::eMetres, KxOaUnit::eCentimetres);
    EXPECT_EQ(out.GetType(), KxUData::eReal);
    EXPECT_EQ(out.GetDouble(), 2);
    // A point is scaled per coordinate with the plain length factor, here 1000, so (1, 2, 3)
    // becomes (1000, 2000, 3000).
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
    // The value -5 is no unit and no format, so a result that was never written would show up.
    int32_t unit = -5, format = -5;
    EXPECT_TRUE(KxOaUnit::LinearOptionToUnits(11, &unit, &format));
    EXPECT_EQ(unit, KxOaUnit::eFeet);
    EXPECT_EQ(format, KxOaUnit::eFeetInchesFraction);
    EXPECT_TRUE(KxOaUnit::LinearOptionToUnits(0, &unit, &format));
    EXPECT_EQ(unit, KxOaUnit::eKilometres);
    EXPECT_TRUE(KxOaUnit::LinearOptionToUnits(16, &unit, &format));
    EXPECT_EQ(format, KxOaUnit::eFeetDecimalInchesSymbols);
    // A refused option leaves the unit alone but still writes the format: it was
    // eFeetDecimalInchesSymbols from the call before and is eDecimal afterwards. A caller must not
    // take an unchanged format as the sign of failure.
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
    // The store refuses 18 decimal places and keeps the earlier value, so the getter still answers
    // 3.
    EXPECT_FALSE(KxUOptionSet::SetGlobalInt32("interface.disp_units.decimal_places", 18));
    EXPECT_EQ(KxOaUnit::GetDecimalPlaces(), 3);
}

// Whether the fraction precision can be chosen depends on another option, the linear format. It is
// disabled for the default decimal metres and becomes enabled as soon as format 11 is stored.
TEST_F(KxOaUnitTest, FractionPrecisionIsDisabledForDecimalFormats) {
    // The global lock is held for as long as the set pointer answered by ResolveGlobal is in use.
    KxUOptionGlobalLock lock;
    int32_t index = -1;
    KxUOptionSet* set = KxUOptionSet::ResolveGlobal("interface.disp_units.fractional_precision", &index);
    ASSERT_NE(set, nullptr);
    // A path can lead to a set without naming an option in it. The index starts at -1, so this
    // also proves that an option was found before the index is used.
    ASSERT_GE(index, 0);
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
    // With three places this would read 0.000. A small value that is not zero gets more digits
    // instead, so that it doesn't look like zero.
    EXPECT_EQ(Length(0.00005, KxOaUnit::eMetres, false, 1), u"0.00005");
    SetLinearFormat(11);
    // Areas and volumes are decimal whatever the format.
    EXPECT_EQ(Length(2.25, KxOaUnit::eFeet, true, 2), u"2.250 ft\u00B2");
}

// Compound formats break one number into whole parts of falling size and round only the last part,
// here to eighths because the shift is 2.
TEST_F(KxOaUnitTest, ImperialFormatsSplitIntoTheirParts) {
    struct Case {
        int32_t linearFormat;
        int32_t shift;  // denominator 2 << shift
        double x;
        const char16_t* text;
    };
    // 5.53125 ft leaves 0.53125 * 12 = 6.375 inches, written as 6in 3/8. 11.99 inches round to 96
    // eighths and so become 12in. A fraction is reduced, so 2/8 is shown as 1/4, and it is dropped
    // when it is zero. The sign stands before the whole text, because a leading part of 0 could
    // not carry it: -0.5 ft is -0ft 6in. Half a yard gives 1ft 6in, and half a mile 880yd.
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
        // The format is not needed here, and null is accepted for it.
        KxOaUnit::LinearOptionToUnits(c.linearFormat, &unit, nullptr);
        // Units appear although appendUnit is false: in the compound formats the labels separate
        // the parts and belong to the text.
        EXPECT_EQ(Length(c.x, unit, false, 1), c.text);
    }
    // Enormous and non-finite values format without overflow.
    SetLinearFormat(11);
    // 1e300 feet do not fit any integer type, and casting such a double to an integer is
    // undefined, as it is for NaN. Only the presence of some text is required, not its wording.
    EXPECT_FALSE(Length(1e300, KxOaUnit::eFeet, false, 1).empty());
    EXPECT_FALSE(Length(NAN, KxOaUnit::eFeet, false, 1).empty());
}

// The degree sign follows the number directly, while "rad" is set off by a space.
TEST_F(KxOaUnitTest, AnglesInDecimalAndDegreesMinutesSeconds) {
    EXPECT_EQ(Angle(10.5, KxOaUnit::eDegrees, true), u"10.500\u00B0");
    EXPECT_EQ(Angle(1.5, KxOaUnit::eRadians, true), u"1.500 rad");
    EXPECT_EQ(Angle(1.5, KxOaUnit::eRadians, false), u"1.500");
    SetAngularFormat(1);
    // 10.5 degrees are 10 whole degrees and 0.5 * 60 = 30 minutes. The seconds take the decimal
    // places of the options and get no mark of their own, and appendUnit adds nothing after them.
    // For -0.5 the whole degrees are 0, so the minus has to be written separately.
    EXPECT_EQ(Angle(10.5, KxOaUnit::eDegrees, true), u"10\u00B030'0.000");
    EXPECT_EQ(Angle(-10.5, KxOaUnit::eDegrees, false), u"-10\u00B030'0.000");
    EXPECT_EQ(Angle(-0.5, KxOaUnit::eDegrees, false), u"-0\u00B030'0.000");
}

// The end pointer matters as much as the value, because the length parser goes on from there.
TEST_F(KxOaUnitTest, ParsesNumbersWithFractions) {
    struct Case {
        const char16_t* text;
        bool ok;
        double value;
        bool whole;
        bool fraction;
        int32_t used;
    };
    // The sign covers the fraction too, so -5 1/2 is -5.5 and not -4.5. Leading spaces count as
    // used, but a space before something that is no fraction does not: "5 ft 3/8" ends after the
    // 5. A zero denominator is consumed and leaves the numerator, so 1/0 gives 1 with no fraction
    // reported. A denominator too large for 32 bits fails the whole number.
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
        // In the refused rows only the answer is checked; their other columns are not compared.
        if (!c.ok) continue;
        EXPECT_DOUBLE_EQ(value, c.value);
        EXPECT_EQ(whole, c.whole);
        EXPECT_EQ(fraction, c.fraction);
        EXPECT_EQ(end - c.text, c.used);
    }
}

// One function accepts plain numbers, degrees with minutes and seconds, and imperial lengths. The
// result is in the unit of the first part, and text that can't be read gives 0, the same as a real
// zero.
TEST_F(KxOaUnitTest, ParsesMeasures) {
    struct Case {
        const char16_t* text;
        double value;
    };
    // 10°30'36 is 10 + 30/60 + 36/3600 = 10.51. In "5ft 6" the bare 6 is read as inches, giving 5
    // + 6/12 = 5.5, and 2yd 3in is 2 + 3/36. A minus counts for all parts and may be followed by a
    // space.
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
        // Narrowing each unit to char serves only the failure message; the degree sign ends up as
        // a single byte there.
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        EXPECT_NEAR(KxOaUnit::ParseMeasure(c.text), c.value, 1e-12);
    }
    EXPECT_EQ(KxOaUnit::ParseMeasure(nullptr), 0);
    // The answer is null and not a pointer to the terminator, so a caller has to test it before
    // reading on.
    EXPECT_EQ(KxOaUnit::SkipSpaces(u"  "), nullptr);
    EXPECT_EQ(std::u16string(KxOaUnit::SkipSpaces(u" \tx")), u"x");
}

TEST_F(KxOaUnitTest, RevisionFollowsChangesOfTheSet) {
    // The first call has to report a change because -1 is not the present revision. It stores the
    // present values, which makes the second call answer false.
    int32_t pair[2] = {-1, 0};
    EXPECT_TRUE(KxOaUnit::HaveDisplayUnitsChanged(pair, nullptr));
    EXPECT_FALSE(KxOaUnit::HaveDisplayUnitsChanged(pair, nullptr));
    const int32_t before = KxOaUnit::GetDisplayUnitsRevision();
    // Zero is kept for a set that does not exist, so an existing set must have another count.
    EXPECT_NE(before, 0);
    EXPECT_TRUE(KxUOptionSet::SetGlobalInt32("interface.disp_units.decimal_places", 4));
    EXPECT_NE(KxOaUnit::GetDisplayUnitsRevision(), before);
    EXPECT_TRUE(KxOaUnit::HaveDisplayUnitsChanged(pair, nullptr));
    EXPECT_FALSE(KxOaUnit::HaveDisplayUnitsChanged(pair, nullptr));
    // A null object counts as revision 0. Passing one with revision 7 is therefore a change,
    // although the display settings stayed as they were.
    const int32_t objectRevision = 7;
    EXPECT_TRUE(KxOaUnit::HaveDisplayUnitsChanged(pair, &objectRevision));
    EXPECT_EQ(pair[1], 7);
}

// One text with what ParseLengthCount has to deliver for it. The result is 0 for nothing read, 1
// for a plain number and 2 for a number with units; a unit of -7 means that the caller's variable
// was left untouched.
struct LengthCase {
    const char16_t* text;
    int32_t result;
    int32_t unit;
    double value;
    int32_t count;  // units used
};

TEST_F(KxOaUnitTest, ParsesLengthsWithUnitSuffixes) {
    // A number without a unit takes the next smaller unit of the part before it. After feet, 3/8
    // is 0.375 inch, or 0.03125 ft; after metres, 30 means centimetres and adds 0.3; after inches,
    // 5 means mils and adds 0.005. The rows 3mil and 3mi need the longest suffix to win, otherwise
    // "mi" would match inside "mil". Unknown words stay unread, so "12 apples" is a plain 12 with
    // two units used.
    const LengthCase cases[] = {
        {u"5ft 6", 2, KxOaUnit::eFeet, 5.5, 5},
        {u"5ft 3/8", 2, KxOaUnit::eFeet, 5.03125, 7},
        {u"2yd 1ft", 2, KxOaUnit::eYards, 2 + 1.0 / 3, 7},
        {u"3FT", 2, KxOaUnit::eFeet, 3, 3},
        {u"3mil", 2, KxOaUnit::eMils, 3, 4},
        {u"3mi", 2, KxOaUnit::eMiles, 3, 3},
        {u"3mm", 2, KxOaUnit::eMillimetres, 3, 3},
        {u"2 Meters 30", 2, KxOaUnit::eMetres, 2.3, 11},
        {u"1in 5", 2, KxOaUnit::eInches, 1.005, 5},
        {u"4um 2", 2, KxOaUnit::eMicrometres, 4, 3},  // no unit below micrometres: the 2 is left
        {u"-5ft 6", 2, KxOaUnit::eFeet, -5.5, 6},
        {u"12 apples", 1, -7, 12, 2},
        {u"5 3/8", 1, -7, 5.375, 5},
        {u"", 0, -7, 0, -1},
    };
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        double value = 0;
        // Both start values are impossible results. The unit must keep -7 when no unit was read,
        // while the count must always be replaced, even by -1.
        int32_t unit = -7, count = 99;
        EXPECT_EQ(KxOaUnit::ParseLengthCount(c.text, &value, &unit, &count), c.result);
        EXPECT_EQ(unit, c.unit);
        EXPECT_NEAR(value, c.value, 1e-12);
        EXPECT_EQ(count, c.count);
    }
    double value = 0;
    // The unit starts as metres and must be overwritten by the one in the text, which may stand
    // apart from its number.
    int32_t unit = KxOaUnit::eMetres;
    EXPECT_EQ(KxOaUnit::ParseLength(u"7 in", &value, &unit), 2);
    EXPECT_EQ(unit, KxOaUnit::eInches);
}

// The exact results are left open here. What has to hold is that the result stays between 0 and 2,
// the value is finite, and the end lies within the text.
TEST_F(KxOaUnitTest, BadLengthTextsGiveFiniteValuesInsideTheText) {
    std::u16string digits(100000, u'9');
    // 2147483648 is one more than a signed 32-bit integer holds. 1e999 and the long row of nines
    // exceed the range of a double by themselves, while 1e308mi fits once but overflows when two
    // of them are added. "nan" and "-inf" are words that the standard number parsers accept.
    const std::u16string texts[] = {u"",    u"-",       u"/",        u"5 /",   u"1/2147483648",
                                    digits, u"1e999",   u"5ft",      u"5 ft ", u"1e308mi 1e308mi",
                                    u"nan", u"-inf ft", u"3ft 1e999"};
    for (const std::u16string& text : texts) {
        SCOPED_TRACE(text.size() < 40 ? std::string(text.begin(), text.end()) : "long digits");
        double value = 0;
        int32_t unit = KxOaUnit::eMetres;
        const char16_t* end = nullptr;
        const int32_t result = KxOaUnit::ParseLengthEx(text.c_str(), &value, &unit, &end);
        EXPECT_GE(result, 0);
        EXPECT_LE(result, 2);
        EXPECT_TRUE(std::isfinite(value));
        // When nothing was read, the end pointer is not looked at.
        if (result == 0) continue;
        EXPECT_GE(end, text.c_str());
        EXPECT_LE(end, text.c_str() + text.size());
    }
    int32_t unit = -1;
    const char16_t* end = nullptr;
    const char16_t text[] = u"  mm";
    ASSERT_TRUE(KxOaUnit::MatchUnitSuffix(text, &unit, &end));
    EXPECT_EQ(unit, KxOaUnit::eMillimetres);
    // The end counts the skipped white space as well: two spaces and two letters lead to the
    // terminator.
    EXPECT_EQ(end, text + 4);
    EXPECT_FALSE(KxOaUnit::MatchUnitSuffix(u"   ", &unit, &end));
    EXPECT_FALSE(KxOaUnit::MatchUnitSuffix(u"x", &unit, &end));
}

TEST_F(KxOaUnitTest, SettersAndInverseMappings) {
    struct Case {
        // A format that does not suit the unit falls back to the unit's plain option, so metres
        // with format 3 give option 1. An unknown unit such as 42 gives option 0, the same number
        // as kilometres.
        int32_t unit, format, option;
    } linear[] = {
        {KxOaUnit::eFeet, 2, 11},   {KxOaUnit::eFeet, 1, 10},        {KxOaUnit::eFeet, 6, 16},
        {KxOaUnit::eFeet, 0, 9},    {KxOaUnit::eKilometres, 0, 0},   {KxOaUnit::eMetres, 3, 1},
        {KxOaUnit::eInches, 3, 13}, {KxOaUnit::eYards, 4, 8},        {KxOaUnit::eMiles, 5, 6},
        {KxOaUnit::eMils, 0, 14},   {KxOaUnit::eMicroInches, 0, 15}, {42, 0, 0},
    };
    for (const Case& c : linear) {
        EXPECT_EQ(KxOaUnit::UnitsToLinearOption(c.unit, c.format), c.option) << c.unit << " " << c.format;
        int32_t unit = -1, format = -1;
        // The unit 42 can't come back from its option, since option 0 stands for kilometres.
        if (c.unit == 42 || c.unit == KxOaUnit::eMetres) continue;
        ASSERT_TRUE(KxOaUnit::LinearOptionToUnits(c.option, &unit, &format));
        EXPECT_EQ(unit, c.unit);
    }
    // Unit and format are stored together as one option, here 13, and the two getters split it
    // again.
    EXPECT_TRUE(KxOaUnit::SetDisplayLinearUnits(KxOaUnit::eInches, KxOaUnit::eInchesFraction));
    EXPECT_EQ(KxOaUnit::GetDisplayLinearUnit(), KxOaUnit::eInches);
    EXPECT_EQ(KxOaUnit::GetDisplayLinearFormat(), KxOaUnit::eInchesFraction);
    // Radians have a single option, so the format 1 for degrees, minutes and seconds is ignored
    // for them.
    EXPECT_EQ(KxOaUnit::UnitsToAngularOption(KxOaUnit::eRadians, 1), 2);
    EXPECT_EQ(KxOaUnit::UnitsToAngularOption(KxOaUnit::eDegrees, 1), 1);
    EXPECT_EQ(KxOaUnit::UnitsToAngularOption(KxOaUnit::eDegrees, 0), 0);
    EXPECT_EQ(KxOaUnit::UnitsToAngularOption(5, 1), 0);
    EXPECT_TRUE(KxOaUnit::SetDisplayAngularUnits(KxOaUnit::eDegrees, 1));
    EXPECT_TRUE(KxOaUnit::IsAngularDms());
    EXPECT_TRUE(KxOaUnit::SetDecimalPlaces(5));
    EXPECT_EQ(KxOaUnit::GetDecimalPlaces(), 5);
    EXPECT_FALSE(KxOaUnit::SetDecimalPlaces(18));  // the range validator refuses
    EXPECT_EQ(KxOaUnit::GetDecimalPlaces(), 5);

    EXPECT_TRUE(KxOaUnit::SetFractionDenominator(8));
    EXPECT_EQ(KxOaUnit::GetFractionDenominator(), 8);
    // Only powers of two can be stored as a shift, and 63 lies between 32 and 64.
    EXPECT_TRUE(KxOaUnit::SetFractionDenominator(63));  // rounds down to 32
    EXPECT_EQ(KxOaUnit::GetFractionDenominator(), 32);
    // Below 2 there is no shift that could stand for the denominator. INT32_MIN is included
    // because it can't be negated in 32 bits. The refused values leave the 32 in place.
    for (int32_t bad : {1, 0, -8, INT32_MIN}) EXPECT_FALSE(KxOaUnit::SetFractionDenominator(bad)) << bad;
    EXPECT_EQ(KxOaUnit::GetFractionDenominator(), 32);

    int32_t unit = -1;
    // 10 is the last unit and 11 the first number past the end; the part before the colon has to
    // match in full.
    EXPECT_TRUE(KxOaUnit::ParseLinearEnumName("KxOaUnitLinearEnum:10", &unit));
    EXPECT_EQ(unit, 10);
    EXPECT_FALSE(KxOaUnit::ParseLinearEnumName("KxOaUnitLinearEnum:11", &unit));
    EXPECT_FALSE(KxOaUnit::ParseLinearEnumName("KxOaUnitLinear:3", &unit));
    EXPECT_FALSE(KxOaUnit::ParseLinearEnumName(nullptr, &unit));
    KxUString8 name;
    KxOaUnit::MakeLinearEnumName(KxOaUnit::eYards, &name);
    EXPECT_STREQ(name.GetData(), "KxOaUnitLinearEnum:5");

    // Two chains come out of the pairs: kilometres, metres, centimetres, millimetres, micrometres,
    // and miles, yards, feet, inches, mils, microinches. Both end in 11, as does an unknown unit.
    const int32_t smaller[][2] = {{0, 1}, {1, 2}, {2, 8},  {3, 4},  {4, 9},   {5, 3},
                                  {6, 0}, {7, 5}, {9, 10}, {8, 11}, {10, 11}, {-1, 11}};
    for (const auto& pair : smaller) EXPECT_EQ(KxOaUnit::NextSmallerUnit(pair[0]), pair[1]) << pair[0];
}

TEST_F(KxOaUnitTest, UnitTextsAndDisplayConversions) {
    KxUString text;
    ASSERT_TRUE(KxOaUnit::GetLinearUnitAbbreviation(KxOaUnit::eFeet, 6, &text, 2));
    EXPECT_EQ(Text(text), u"'\u00B2");
    // Metres have no symbol, yet the call succeeds with an empty text. True only says that the
    // unit exists.
    ASSERT_TRUE(KxOaUnit::GetLinearUnitAbbreviation(KxOaUnit::eMetres, 6, &text, 1));
    EXPECT_EQ(Text(text), u"");
    ASSERT_TRUE(KxOaUnit::GetLinearUnitAbbreviation(KxOaUnit::eMetres, 0, &text, 3));
    EXPECT_EQ(Text(text), u"m\u00B3");
    EXPECT_FALSE(KxOaUnit::GetLinearUnitAbbreviation(11, 0, &text, 1));
    ASSERT_TRUE(KxOaUnit::GetAngularUnitAbbreviation(KxOaUnit::eDegrees, 1, &text));
    EXPECT_EQ(Text(text), u"dms");
    ASSERT_TRUE(KxOaUnit::GetAngularUnitAbbreviation(KxOaUnit::eRadians, 1, &text));
    EXPECT_EQ(Text(text), u"rad");
    // The text is filled beforehand to show that a refused unit leaves it as it was.
    text.Assign(u"kept");
    EXPECT_FALSE(KxOaUnit::GetAngularUnitAbbreviation(2, 0, &text));
    EXPECT_EQ(Text(text), u"kept");
    ASSERT_TRUE(KxOaUnit::GetLinearUnitName(KxOaUnit::eMicroInches, &text));
    EXPECT_EQ(Text(text), u"MicroInches");
    int32_t unit = -1;
    EXPECT_TRUE(KxOaUnit::FindLinearUnitByName(u"Yards", &unit));
    EXPECT_EQ(unit, KxOaUnit::eYards);
    // The lookup by name respects case, unlike the matching of suffixes in typed lengths.
    EXPECT_FALSE(KxOaUnit::FindLinearUnitByName(u"yards", &unit));
    EXPECT_TRUE(KxOaUnit::FindAngularUnitByName(u"Radians", &unit));
    EXPECT_EQ(unit, KxOaUnit::eRadians);

    KxUData area, angle, out;
    area.SetDouble(1, KxUData::eArea);
    KxOaUnit::ConvertLengthValue(&out, area, KxOaUnit::eMetres, KxOaUnit::eCentimetres);
    EXPECT_EQ(out.GetType(), KxUData::eArea);
    EXPECT_DOUBLE_EQ(out.GetDouble(), 10000);
    // An angle has the power 1 like a length, so the power alone can't decide here. The length
    // conversion has to recognise the angle and copy it.
    angle.SetDouble(2, KxUData::eAngle);
    KxOaUnit::ConvertLengthValue(&out, angle, KxOaUnit::eMetres, KxOaUnit::eCentimetres);
    EXPECT_EQ(out.GetType(), KxUData::eAngle);
    EXPECT_EQ(out.GetDouble(), 2);
    EXPECT_DOUBLE_EQ(KxOaUnit::ConvertLength(2, KxOaUnit::eMetres, KxOaUnit::eMillimetres, 3), 2e9);
    // A power outside 1 to 3 means the factor 1, so the number comes back unchanged.
    EXPECT_EQ(KxOaUnit::ConvertLength(2, KxOaUnit::eMetres, KxOaUnit::eMillimetres, 0), 2);
    EXPECT_DOUBLE_EQ(KxOaUnit::ConvertAngle(180, KxOaUnit::eDegrees, KxOaUnit::eRadians), M_PI);
    EXPECT_EQ(KxOaUnit::GetLinearConversion2(KxOaUnit::eFeet, KxOaUnit::eInches), 12);

    KxOaUnit::FormatLengthInDisplayUnits(1500, KxOaUnit::eMillimetres, &text, true, 1);
    EXPECT_EQ(Text(text), u"1.500 m");
    // The 1 in `area` is now read as 1 cm², which is 1/100² = 0.0001 m². It keeps its fourth place
    // although three are set.
    KxOaUnit::FormatValueInDisplayUnits(area, KxOaUnit::eCentimetres, &text, true);
    EXPECT_EQ(Text(text), u"0.0001 m\u00B2");
    KxOaUnit::FormatAngleInDisplayUnits(M_PI, KxOaUnit::eRadians, &text, true);
    EXPECT_EQ(Text(text), u"180.000\u00B0");
}

TEST_F(KxOaUnitTest, TransformsAreRescaledOnTheirSides) {
    KxLTransform3f t;
    KxLVec3f move{1, 2, 3};
    KxLTransform3f::Translate(&t, &move);
    // Points in metres first become millimetres; the result is then taken from feet into inches.
    KxOaUnit::ConvertTransform(&t, KxOaUnit::eMillimetres, KxOaUnit::eMetres, KxOaUnit::eFeet,
                               KxOaUnit::eInches);
    KxLVec3f p{1, 0, 0}, out{0, 0, 0};
    KxLTransform3f::TransformPoint(&out, &p, &t);
    // The point at 1 m enters as 1000 mm, is moved by 1, and the sum is scaled from feet to
    // inches: 1001 * 12 = 12012. The first scale does not touch the translation, but the second
    // one does, which is why y is 2 * 12.
    EXPECT_DOUBLE_EQ(out.x, (1000 + 1) * 12);
    EXPECT_DOUBLE_EQ(out.y, 2 * 12);
    // With equal units on both sides nothing is multiplied in, so the traits of the fresh
    // transform stay 0.
    KxLTransform3f same;
    KxOaUnit::ConvertTransform(&same, 1, 1, 2, 2);
    EXPECT_EQ(same.traits, 0u);
}

TEST_F(KxOaUnitTest, DisplayUnitsArePublishedAsOneSet) {
    KxUOptionGlobalLock lock;
    KxUOptionSet* set = KxUOptionSet::FindGlobalSubSet("interface.disp_units");
    ASSERT_NE(set, nullptr);
    EXPECT_STREQ(set->GetText(), "option_INTERFACE_DISPLAYUNITS");
    // Only the lowest flag is checked; the others may change without failing the test.
    EXPECT_EQ(set->GetFlags() & 1u, 1u);
    EXPECT_EQ(set->GetCount(), 4);
    // Options are reached by index as well as by name, so this holds the position of the last of
    // the four in place.
    EXPECT_STREQ(set->GetOptionName(3), "fractional_precision");
}

// The fixture is not used because its SetUp would already hold one initialisation and the count
// could not come down to 0 within the test.
TEST(KxOaUnitComponent, RemovesItsOptionsAtTheLastTerminate) {
    KxTestRuntimeScope runtime;
    // The options are started here and ended only after the last check, so the set can still be
    // asked about once the unit component is gone.
    KxUOption::Init();
    KxOaUnit::Initialise();
    KxOaUnit::Initialise();
    // The answer is the number of open Initialise calls, not just a flag. The first Terminate
    // therefore leaves the options defined, and only the second one removes them.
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
