/*
 * Exercises typed values through the scene data component: their display texts, conversion from
 * source units, parsing, ordering and the stamp that reports unit changes. The fixture starts the
 * component before each test and stops it afterwards, within a runtime scope that must outlive
 * both. Tests that need other display units set the global options first and then format, since
 * the texts depend on the options in force at that moment. The expected texts otherwise rely on
 * the default of metres, degrees and three decimal places.
 */
#include "scene/data_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "runtime/data.h"
#include "runtime/name.h"
#include "runtime/option_global.h"
#include "runtime/string.h"
#include "scene/unit.h"
#include "testing/runtime_scope.h"

namespace data_display_test {

namespace {

// A string without data is turned into an empty one, because building a std::u16string from null
// is undefined.
std::u16string Text(const KxUString& s) {
    return s.GetData() ? std::u16string(s.GetData()) : std::u16string();
}

// The scene data component with the display units at their defaults: metres, decimal, 3 places.
class KxOaDataTest : public ::testing::Test {
protected:
    void SetUp() override { KxOaData::Initialise(); }
    void TearDown() override { KxOaData::Terminate(); }

    // The name is referenced before the option call and released after it, so it stays alive
    // throughout the call whatever the option set does with it.
    static void SetLinearFormat(int32_t value) {
        KxUName* name = KxUName::CreateNumbered("GUI_OptionsUnitsLinearFormat", value);
        name->AddRef();
        EXPECT_TRUE(KxUOptionSet::SetGlobalName("interface.disp_units.linear_format", name));
        KxUName::Release(name);
    }
    // Expects a display text to exist, so the case of a 2D point has to call ToString directly.
    static std::u16string Show(const KxUData& value, bool withUnits) {
        KxUString out;
        EXPECT_TRUE(KxOaData::ToString(value, &out, withUnits));
        return Text(out);
    }
    // The caller owns the returned value and must delete it.
    static KxUData* Real(double x, int32_t kind = KxUData::eReal) {
        auto* value = new KxUData;
        value->SetDouble(x, kind);
        return value;
    }

    // As a member it is built before SetUp and destroyed after TearDown, so the runtime is up for
    // the component's whole life.
    KxTestRuntimeScope m_runtime;
};

TEST_F(KxOaDataTest, DisplayTextsByKind) {
    KxUData value;
    EXPECT_EQ(Show(value, false), u"eTYPE_NONE !!!");
    // Both signs of 5e-11 lie within the 1e-10 limit and must give the same text, without a minus
    // sign.
    value.SetDouble(5e-11, KxUData::eReal);
    EXPECT_EQ(Show(value, false), u"0.000");
    value.SetDouble(-5e-11, KxUData::eReal);
    EXPECT_EQ(Show(value, false), u"0.000");
    value.SetDouble(0.00005, KxUData::eReal);  // small values show as zero, they get no digits
    EXPECT_EQ(Show(value, false), u"0.000");
    value.SetDouble(2.5, KxUData::eReal);
    EXPECT_EQ(Show(value, true), u"2.500");
    value.SetInt32(-42);
    EXPECT_EQ(Show(value, false), u"-42");
    value.SetBool(1);
    EXPECT_EQ(Show(value, false), u"Yes");
    value.SetBool(0);
    EXPECT_EQ(Show(value, false), u"No");
    // Holds a paired break and a lone carriage return; each must become exactly one blank.
    value.SetWString(u"a\r\nb\rc");
    EXPECT_EQ(Show(value, false), u"a b c");
    value.SetWString(u"x\ny");
    EXPECT_EQ(Show(value, false), u"x y");
    // The bytes are UTF-8, so the accented letters check the decoding along with the line-break
    // replacement.
    value.SetString("\xC3\xA9t\xC3\xA9\r\n!");
    EXPECT_EQ(Show(value, false), u"\u00E9t\u00E9 !");
    value.SetDouble(1.5, KxUData::eLinear);
    EXPECT_EQ(Show(value, true), u"1.500 m");
    value.SetDouble(1.5, KxUData::eArea);
    EXPECT_EQ(Show(value, true), u"1.500 m\u00B2");
    value.SetDouble(90, KxUData::eAngle);
    EXPECT_EQ(Show(value, true), u"90.000\u00B0");
    KxUName* name = KxUName::ConstructInternalFirst("KxTestKey", u"Shown");
    value.SetName(name);
    EXPECT_EQ(Show(value, false), u"Shown");
    // The exact text depends on the local time zone and format, so only its length is bounded:
    // more than the lone blank between date and time, and no more than the limit of 100.
    value.SetTime(86400 * 365);
    EXPECT_GT(Show(value, false).size(), 2u);
    EXPECT_LE(Show(value, false).size(), 100u);

    value.SetPoint2(1, 2);
    KxUString out;
    EXPECT_FALSE(KxOaData::ToString(value, &out, false));
}

TEST_F(KxOaDataTest, PointsConvertIntoTheDisplayUnit) {
    SetLinearFormat(3);  // millimetres
    KxUData point;
    // The source is metres and the display millimetres, so each coordinate is multiplied by 1000.
    point.SetPoint3(1, 2, 3);
    KxUString out;
    EXPECT_TRUE(KxOaFormatDataWithUnits(point, KxOaUnit::eMetres, KxOaUnit::eDegrees, &out, true));
    EXPECT_EQ(Text(out), u"(1000.000 mm, 2000.000 mm, 3000.000 mm)");
    EXPECT_TRUE(KxOaFormatDataWithUnits(point, KxOaUnit::eMetres, KxOaUnit::eDegrees, &out, false));
    EXPECT_EQ(Text(out), u"(1000.000, 2000.000, 3000.000)");

    KxUData area;
    // An area scales by the square of the length factor: 2 times 1000 times 1000 is 2000000.
    area.SetDouble(2, KxUData::eArea);
    EXPECT_TRUE(KxOaFormatDataWithUnits(area, KxOaUnit::eMetres, KxOaUnit::eDegrees, &out, true));
    EXPECT_EQ(Text(out), u"2000000.000 mm\u00B2");
    KxUData angle;
    // The source unit is radians this time, so pi must arrive as 180 degrees.
    angle.SetDouble(M_PI, KxUData::eAngle);
    EXPECT_TRUE(KxOaFormatDataWithUnits(angle, KxOaUnit::eMetres, KxOaUnit::eRadians, &out, true));
    EXPECT_EQ(Text(out), u"180.000\u00B0");
    KxUData integer;
    // An integer has no unit and must come through unchanged despite the millimetre display.
    integer.SetInt32(5);
    EXPECT_TRUE(KxOaFormatDataWithUnits(integer, KxOaUnit::eMetres, KxOaUnit::eRadians, &out, true));
    EXPECT_EQ(Text(out), u"5");
}

TEST_F(KxOaDataTest, ParsesMeasuresAndOtherKinds) {
    KxUData value;
    // A whole number followed by a fraction is summed: 5 plus 3/8 is 5.375.
    EXPECT_TRUE(KxOaData::Parse(u"5 3/8", KxUData::eLinear, &value));
    EXPECT_EQ(value.GetType(), KxUData::eLinear);
    EXPECT_EQ(value.GetDouble(), 5.375);
    // Thirty minutes are half a degree, hence 10.5.
    EXPECT_TRUE(KxOaData::Parse(u"10\u00B030'", KxUData::eAngle, &value));
    EXPECT_EQ(value.GetType(), KxUData::eAngle);
    EXPECT_EQ(value.GetDouble(), 10.5);
    // Measured and real kinds report success even for unreadable text and store 0, whereas the
    // integer parser further down reports failure for "seventeen".
    EXPECT_TRUE(KxOaData::Parse(u"nonsense", KxUData::eReal, &value));
    EXPECT_EQ(value.GetDouble(), 0);
    EXPECT_TRUE(KxOaData::Parse(u"17", KxUData::eInt32, &value));
    EXPECT_EQ(value.GetType(), KxUData::eInt32);
    EXPECT_EQ(value.GetInt32(), 17);
    EXPECT_FALSE(KxOaData::Parse(u"seventeen", KxUData::eInt32, &value));
    EXPECT_TRUE(KxOaData::Parse(u"text", KxUData::eWString, &value));
    EXPECT_EQ(std::u16string(value.GetWString()), u"text");
}

TEST_F(KxOaDataTest, OrdersValues) {
    KxUData a, b;
    // Character order would put "x10" first; natural order compares 9 with 10.
    a.SetWString(u"x9");
    b.SetWString(u"x10");
    EXPECT_LT(KxOaData::Compare(a, b), 0);
    EXPECT_GT(KxOaData::Compare(b, a), 0);
    a.SetInt32(3);
    b.SetInt32(-3);
    EXPECT_GT(KxOaData::Compare(a, b), 0);
    a.SetBool(0);
    b.SetBool(5);
    EXPECT_LT(KxOaData::Compare(a, b), 0);
    a.SetTime(10);
    b.SetTime(10);
    EXPECT_EQ(KxOaData::Compare(a, b), 0);
    a.SetPoint3(1, 2, 3);
    b.SetPoint3(1, 2, 4);
    EXPECT_LT(KxOaData::Compare(a, b), 0);
    b.SetPoint3(1, 2, 3);
    EXPECT_EQ(KxOaData::Compare(a, b), 0);
    // Differing 8-bit strings, and differing 2D points below, still compare as 0 because Compare
    // gives these kinds no order.
    a.SetString("b");
    b.SetString("a");
    EXPECT_EQ(KxOaData::Compare(a, b), 0);
    a.SetPoint2(1, 2);
    b.SetPoint2(3, 4);
    EXPECT_EQ(KxOaData::Compare(a, b), 0);

    // Mixed kinds compare their texts, also when the first is a length: swapping flips the sign.
    a.SetDouble(2, KxUData::eLinear);
    // The texts are "2.000" and "10". Natural order sees 2 before 10, while plain character order
    // would reverse them.
    b.SetInt32(10);
    EXPECT_LT(KxOaData::Compare(a, b), 0);
    EXPECT_GT(KxOaData::Compare(b, a), 0);
    // Now "20.000" meets "10", so the sign turns although the kinds still differ.
    a.SetDouble(20, KxUData::eAngle);
    EXPECT_GT(KxOaData::Compare(a, b), 0);
    EXPECT_LT(KxOaData::Compare(b, a), 0);
}

// Checks both argument orders, since a sort needs the two answers to agree.
TEST_F(KxOaDataTest, NanOrdersAfterEveryNumber) {
    const double nan = std::nan("");
    KxUData n, one, other;
    n.SetDouble(nan, KxUData::eReal);
    one.SetDouble(1, KxUData::eReal);
    other.SetDouble(nan, KxUData::eReal);
    EXPECT_GT(KxOaData::Compare(n, one), 0);
    EXPECT_LT(KxOaData::Compare(one, n), 0);
    EXPECT_EQ(KxOaData::Compare(n, other), 0);

    // A list holding NaNs sorts into a consistent order.
    std::vector<KxUData*> values;
    // Three NaNs are scattered among five numbers, so the sort meets them on either side of a
    // comparison.
    for (double x : {3.0, nan, -1.0, nan, 2.0, 0.5, nan, 7.0}) values.push_back(Real(x, KxUData::eLinear));
    // std::sort requires a strict weak ordering; if NaN equalled each number, that would be broken
    // and the result undefined.
    std::sort(values.begin(), values.end(),
              [](const KxUData* a, const KxUData* b) { return KxOaData::Compare(*a, *b) < 0; });
    const double sorted[] = {-1, 0.5, 2, 3, 7};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(values[i]->GetDouble(), sorted[i]);
    // The numbers fill places 0 to 4, which leaves the three NaNs at the end.
    for (int i = 5; i < 8; ++i) EXPECT_TRUE(std::isnan(values[i]->GetDouble()));
    for (KxUData* value : values) delete value;
}

TEST_F(KxOaDataTest, StampSeesDisplayUnitChangesOnce) {
    KxOaDisplayUnitsStamp stamp;
    KxOaDisplayUnitsStamp::Init(&stamp, nullptr);
    // Init has already taken in the current revisions, so nothing is new yet.
    EXPECT_FALSE(KxOaDisplayUnitsStamp::Refresh(&stamp, nullptr));
    EXPECT_TRUE(KxUOptionSet::SetGlobalInt32("interface.disp_units.decimal_places", 5));
    EXPECT_TRUE(KxOaDisplayUnitsStamp::Refresh(&stamp, nullptr));
    EXPECT_FALSE(KxOaDisplayUnitsStamp::Refresh(&stamp, nullptr));
    // The stamp last stored 0 for the absent object, so revision 3 counts as a change once, and
    // moving on to 4 counts again.
    int32_t revision = 3;
    EXPECT_TRUE(KxOaDisplayUnitsStamp::Refresh(&stamp, &revision));
    EXPECT_FALSE(KxOaDisplayUnitsStamp::Refresh(&stamp, &revision));
    revision = 4;
    EXPECT_TRUE(KxOaDisplayUnitsStamp::Refresh(&stamp, &revision));
    // Confirms that the option change the stamp reported also reaches the texts: five decimals
    // instead of three.
    KxUData value;
    value.SetDouble(1, KxUData::eReal);
    EXPECT_EQ(Show(value, false), u"1.00000");
}

}  // namespace

}  // namespace data_display_test
