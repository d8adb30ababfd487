// Display texts go through the unit module for every measured kind, so that they follow the
// user's display units; the order of mixed kinds compares their display texts naturally.
#include "scene/data_display.h"

#include <cmath>

#include "runtime/component.h"
#include "runtime/data.h"
#include "runtime/name.h"
#include "runtime/natural_compare.h"
#include "runtime/string.h"
#include "runtime/sys_time.h"
#include "scene/unit.h"

namespace {

// Holds the start count that Initialise, Terminate and IsInitialised share.
KxUComponent g_data_display_component;

constexpr int32_t kTimeTextLimit = 100;

// The pair is replaced first so that a Windows line break becomes one blank. Were the single
// characters handled first, "a\r\nb" would come out with two blanks between the letters.
void ReplaceLineBreaks(KxUString* text) {
    text->Replace(u"\r\n", u" ", true);
    text->Replace(u"\r", u" ", true);
    text->Replace(u"\n", u" ", true);
}

// The default text stands in when the lookup gives null, so out receives a text either way.
void AssignLookedUp(const char* key, const char16_t* def, KxUString* out) {
    const char16_t* text = KxUName::LookUpUserName(key);
    out->Assign(text ? text : def);
}

// The local date, a blank and the local time, at most limit units.
void FormatLocalTime(int64_t time, KxUString* out, int32_t limit) {
    // Both buffers start zeroed, so a formatter that writes nothing leaves an empty text rather
    // than stray characters.
    char16_t date[256] = {};
    char16_t clock[256] = {};
    KxUSysTime::FormatDate(time, date, 256, true);
    KxUSysTime::FormatTime(time, clock, 256, true);
    out->Assign(date);
    out->Append(u" ");
    out->Append(clock);
    if (out->GetLength() > limit) out->Mid(0, limit, out);
}

// NaN is neither less nor greater than a number, so without the first test it would count as equal
// to each of them and a sort would get a contradictory order. With it, NaN against 1 gives 1, 1
// against NaN gives -1, and two NaNs give 0.
int32_t Sign(double a, double b) {
    const bool aNan = std::isnan(a), bNan = std::isnan(b);
    if (aNan || bNan) return aNan == bNan ? 0 : aNan ? 1 : -1;
    return a < b ? -1 : a > b ? 1 : 0;
}

// Compares instead of subtracting, because the difference of two far-apart integers can overflow
// and flip the sign.
template <typename T>
int32_t Order(T a, T b) {
    return a < b ? -1 : a > b ? 1 : 0;
}

// A null name and a name without user text both become the empty text, so callers may pass the
// result straight to Assign or the comparison.
const char16_t* NameText(const KxUName* name) {
    return name && name->GetUserName() ? name->GetUserName() : u"";
}

// A string without data counts as empty. Digit runs compare by their number, so "x9" comes before
// "x10".
int32_t CompareTexts(const KxUString& a, const KxUString& b) {
    return KxUWcsCompareNatural(a.GetData() ? a.GetData() : u"", b.GetData() ? b.GetData() : u"");
}

}  // namespace

// The modules this one relies on start only when Init answers true, so repeated starts do not
// start them again.
void KxOaData::Initialise() {
    if (!KxUComponent::Init(&g_data_display_component, "KxOaData")) return;
    KxUData::Init();
    KxOaUnit::Initialise();
}

// Stops the two modules in the reverse of their starting order, and only when Term answers true,
// which keeps their starts and stops paired.
void KxOaData::Terminate() {
    if (!KxUComponent::Term(&g_data_display_component)) return;
    KxOaUnit::Terminate();
    KxUData::Term();
}

int32_t KxOaData::IsInitialised() {
    return g_data_display_component.initCount;
}

// Measured values are formatted as they stand, with no conversion of the number;
// KxOaFormatDataWithUnits converts first and then calls this. The withUnits flag matters only for
// measured kinds and 3D points.
bool KxOaData::ToString(const KxUData& value, KxUString* out, bool withUnits) {
    switch (value.GetType()) {
        case KxUData::eNone:
            out->Assign(u"eTYPE_NONE !!!");
            return true;
        case KxUData::eReal: {
            const double x = value.GetDouble();
            // Magnitudes up to 1e-10 are replaced by a plain 0, so rounding noise such as -5e-11
            // cannot show a minus sign.
            out->FormatDouble(std::fabs(x) <= 1e-10 ? 0.0 : x, KxOaUnit::GetDecimalPlaces(), false);
            return true;
        }
        case KxUData::eInt32:
            out->Format(u"%d", value.GetInt32());
            return true;
        case KxUData::eBool:
            if (value.GetInt32())
                AssignLookedUp("KxOaDataBooleanTrue", u"Yes", out);
            else
                AssignLookedUp("KxOaDataBooleanFalse", u"No", out);
            return true;
        case KxUData::eWString:
            out->Assign(value.GetWString() ? value.GetWString() : u"");
            ReplaceLineBreaks(out);
            return true;
        case KxUData::eTime:
            FormatLocalTime(value.GetTime(), out, kTimeTextLimit);
            return true;
        case KxUData::eLinear:
        case KxUData::eArea:
        case KxUData::eVolume:
            KxOaUnit::FormatValue(value, KxOaUnit::GetDisplayLinearUnit(), out, withUnits);
            return true;
        case KxUData::eAngle:
            KxOaUnit::FormatAngle(value.GetDouble(), KxOaUnit::GetDisplayAngularUnit(), out, withUnits);
            return true;
        case KxUData::eName:
            out->Assign(NameText(value.GetName()));
            return true;
        case KxUData::eString:
            KxUString::FromUtf8(value.GetString() ? value.GetString() : "", -1, out);
            ReplaceLineBreaks(out);
            return true;
        // Each coordinate is formatted by itself and therefore carries its own unit, as in
        // "(1000.000 mm, 2000.000 mm, 3000.000 mm)".
        case KxUData::ePoint3: {
            const double* p = value.GetPoint();
            const int32_t unit = KxOaUnit::GetDisplayLinearUnit();
            KxUString x, y, z;
            KxOaUnit::FormatLength(p[0], unit, &x, withUnits, 1);
            KxOaUnit::FormatLength(p[1], unit, &y, withUnits, 1);
            KxOaUnit::FormatLength(p[2], unit, &z, withUnits, 1);
            out->Format(u"(%ls, %ls, %ls)", x.GetData(), y.GetData(), z.GetData());
            return true;
        }
        // The caller's string is left as it was.
        default:
            return false;
    }
}

bool KxOaData::Parse(const char16_t* text, int32_t kind, KxUData* out) {
    // The number read is stored under the requested kind without conversion: "5 3/8" as a length
    // gives 5.375.
    if (KxUData::IsDoubleKind(kind)) {
        out->SetDouble(KxOaUnit::ParseMeasure(text), kind);
        return true;
    }
    // Dropping the old value first keeps it from surviving a failed parse.
    out->Clear();
    return out->FromString(kind, text);
}

int32_t KxOaData::Compare(const KxUData& a, const KxUData& b) {
    const int32_t kind = a.GetType();
    // Values of different kinds have no common number, so their texts decide, without units. A
    // length of 2 against the integer 10 compares "2.000" with "10" and gives a negative result. A
    // kind without display text leaves its string empty here and compares as such.
    if (kind != b.GetType()) {
        KxUString left, right;
        ToString(a, &left, false);
        ToString(b, &right, false);
        return CompareTexts(left, right);
    }
    switch (kind) {
        case KxUData::eInt32:
            return Order(a.GetInt32(), b.GetInt32());
        case KxUData::eBool:
            // Any non-zero value counts as true, so 1 and 5 are equal.
            return Order(a.GetInt32() != 0, b.GetInt32() != 0);
        case KxUData::eWString:
            return KxUWcsCompareNatural(a.GetWString() ? a.GetWString() : u"",
                                        b.GetWString() ? b.GetWString() : u"");
        case KxUData::eTime:
            return Order(a.GetTime(), b.GetTime());
        case KxUData::eName:
            return KxUWcsCompareNatural(NameText(a.GetName()), NameText(b.GetName()));
        case KxUData::ePoint3: {
            if (a.Equals(b)) return 0;
            const double* p = a.GetPoint();
            const double* q = b.GetPoint();
            // The first coordinate that differs decides: (1, 2, 3) against (1, 2, 4) is settled by
            // the last one.
            for (int32_t i = 0; i < 3; ++i)
                if (const int32_t order = Sign(p[i], q[i])) return order;
            return 0;
        }
        case KxUData::eReal:
        case KxUData::eLinear:
        case KxUData::eAngle:
        case KxUData::eArea:
        case KxUData::eVolume:
            return Sign(a.GetDouble(), b.GetDouble());
        default:
            // Kinds 0 and 13 and the 8-bit strings have no order of their own.
            return 0;
    }
}

// Converts into a temporary because ToString expects display units, leaving the caller's value
// untouched. An area of 2 square metres shown in millimetres becomes 2000000.
bool KxOaFormatDataWithUnits(const KxUData& value, int32_t linearUnit, int32_t angularUnit, KxUString* out,
                             bool withUnits) {
    switch (value.GetType()) {
        case KxUData::eLinear:
        case KxUData::eArea:
        case KxUData::eVolume:
        case KxUData::ePoint3: {
            KxUData converted;
            KxOaUnit::ConvertMeasureValue(&converted, value, linearUnit, KxOaUnit::GetDisplayLinearUnit());
            return KxOaData::ToString(converted, out, withUnits);
        }
        case KxUData::eAngle: {
            KxUData converted;
            KxOaUnit::ConvertAngleValue(&converted, value, angularUnit, KxOaUnit::GetDisplayAngularUnit());
            return KxOaData::ToString(converted, out, withUnits);
        }
        default:
            return KxOaData::ToString(value, out, withUnits);
    }
}

// The first Refresh takes in the current revisions and its answer is dropped, so the holder's next
// Refresh reports only changes made after Init.
void KxOaDisplayUnitsStamp::Init(KxOaDisplayUnitsStamp* out, const int32_t* objectRevision) {
    out->unitsRevision = -1;
    out->objectRevision = 0;
    Refresh(out, objectRevision);
}

bool KxOaDisplayUnitsStamp::Refresh(KxOaDisplayUnitsStamp* stamp, const int32_t* objectRevision) {
    // The unit module reads and updates both revisions in one array, units first and object
    // second, so they are copied in and back out in that order.
    int32_t pair[2] = {stamp->unitsRevision, stamp->objectRevision};
    const bool changed = KxOaUnit::HaveDisplayUnitsChanged(pair, objectRevision);
    stamp->unitsRevision = pair[0];
    stamp->objectRevision = pair[1];
    return changed;
}
