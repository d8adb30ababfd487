// Units are plain tables: a unit's length in metres as an exact fraction, so that every factor is
// the exact ratio rounded once to the nearest double, apart from the few factors whose stored
// forms have always been other neighbours of that ratio. Texts are the translated names and
// abbreviations, taken once per initialisation. Display settings live in the option set
// "interface.disp_units" and are read at every call.
#include "scene/unit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "math/matrix.h"
#include "math/transform.h"
#include "runtime/component.h"
#include "runtime/data.h"
#include "runtime/name.h"
#include "runtime/number_text.h"
#include "runtime/option_global.h"
#include "runtime/option_validator.h"
#include "runtime/resource.h"
#include "runtime/string.h"
#include "scene/option_groups.h"

namespace {

// Its count decides when Initialise and Terminate do their work, and IsInitialised reports it.
KxUComponent g_unit_component;

// Unit numbers run from 0 to 10 and index the text arrays directly. A further unit needs a larger
// count and a row in kLinearRows.
constexpr int32_t kLinearCount = 11;
constexpr int32_t kAngularCount = 2;

constexpr const char* kSetPath = "interface.disp_units";
constexpr const char* kSetText = "option_INTERFACE_DISPLAYUNITS";
constexpr const char* kLinearEnumName = "KxOaUnitLinearEnum";
// One past the last unit number, so IsLinearUnit refuses it. NextSmallerUnit returns it at the
// bottom of a chain, and ParseLengthEx tests for it.
constexpr int32_t kNoUnit = 11;
constexpr const char* kLinearFormatPath = "interface.disp_units.linear_format";
constexpr const char* kAngularFormatPath = "interface.disp_units.angular_format";
constexpr const char* kDecimalPlacesPath = "interface.disp_units.decimal_places";
constexpr const char* kFractionPath = "interface.disp_units.fractional_precision";
// The same constant defines the enumeration in Initialise and writes it in the setters, so both
// uses must keep the same text.
constexpr const char* kLinearFormatName = "GUI_OptionsUnitsLinearFormat";
constexpr const char* kAngularFormatName = "GUI_OptionsUnitsAngularFormat";
// The resource keys for the fraction texts are built from this exact spelling, so changing it
// would lose their translations.
constexpr const char* kFractionName = "KxOaFrationalPrecision";
// Entry 1 of the table in LinearOptionToUnits: metres, decimal.
constexpr int32_t kDefaultLinearFormat = 1;
constexpr int32_t kDefaultDecimalPlaces = 3;
// Used as a shift: 2 << 7 gives a denominator of 256.
constexpr int32_t kDefaultFraction = 7;

// The key and default pairs go through Translate. The symbol is not translated and is empty for
// units that have none, which keeps it out of the suffix list.
struct LinearRow {
    int32_t unit;
    const char* nameKey;
    const char16_t* defaultName;
    const char* abbreviationKey;
    const char16_t* defaultAbbreviation;
    const char16_t* symbol;
    uint64_t metresNumerator;  // metres per unit = numerator / denominator, exactly
    uint64_t metresDenominator;
};

// In the order of the unit lists; looked up by value.
const LinearRow kLinearRows[kLinearCount] = {
    {KxOaUnit::eMetres, "KxOaUnitMetres", u"Meters", "KxOaUnitMetresAbbrev", u"m", u"", 1, 1},
    {KxOaUnit::eCentimetres, "KxOaUnitCentimetres", u"Centimeters", "KxOaUnitCentimetresAbbrev", u"cm", u"",
     1, 100},
    {KxOaUnit::eMillimetres, "KxOaUnitMillimetres", u"Millimeters", "KxOaUnitMillimetresAbbrev", u"mm", u"",
     1, 1000},
    {KxOaUnit::eMicrometres, "KxOaUnitMicrometres", u"Micrometers", "KxOaUnitMicrometresAbbrev", u"um", u"",
     1, 1000000},
    {KxOaUnit::eKilometres, "KxOaUnitKilometres", u"Kilometers", "KxOaUnitKilometresAbbrev", u"km", u"", 1000,
     1},
    {KxOaUnit::eFeet, "KxOaUnitFeet", u"Feet", "KxOaUnitFeetAbbrev", u"ft", u"'", 3048, 10000},
    {KxOaUnit::eInches, "KxOaUnitInches", u"Inches", "KxOaUnitInchesAbbrev", u"in", u"\"", 254, 10000},
    {KxOaUnit::eYards, "KxOaUnitYards", u"Yards", "KxOaUnitYardsAbbrev", u"yd", u"", 9144, 10000},
    {KxOaUnit::eMiles, "KxOaUnitMiles", u"Miles", "KxOaUnitMilesAbbrev", u"mi", u"", 1609344, 1000},
    {KxOaUnit::eMils, "KxOaUnitMils", u"Mils", "KxOaUnitMilsAbbrev", u"mil", u"", 254, 10000000},
    {KxOaUnit::eMicroInches, "KxOaUnitMicroInches", u"MicroInches", "KxOaUnitMicroInchesAbbrev", u"ui", u"",
     254, 10000000000ull},
};

// Null for a number without a row. Callers that use the result directly pass a known unit or check
// with IsLinearUnit first.
const LinearRow* FindLinearRow(int32_t unit) {
    for (const LinearRow& row : kLinearRows)
        if (row.unit == unit) return &row;
    return nullptr;
}

bool IsLinearUnit(int32_t unit) {
    return unit >= 0 && unit < kLinearCount;
}

// Translated texts, built on first use.
struct UnitTexts {
    // Set last in EnsureUnitTables, after the texts and the suffix list are filled.
    bool built = false;
    KxUString linearName[kLinearCount];
    KxUString linearAbbreviation[kLinearCount];
    KxUString angularName[kAngularCount];
    KxUString angularAbbreviation[kAngularCount];
    KxUString minutesMark;
    KxUString dmsText;
    // Unit texts for parsing, lower case, longest first.
    struct Suffix {
        std::u16string text;
        int32_t unit;
    };
    // MatchUnitSuffix takes the first entry that fits, so the length order makes "mm" win over
    // "m".
    std::vector<Suffix> suffixes;
};

// Owned here. Initialise and Terminate delete it, which ends the life of references and text
// pointers obtained through Texts.
UnitTexts* g_texts = nullptr;

// A lookup can leave the string without data; the default is then assigned, so the caller gets a
// usable text.
void Translate(const char* key, const char16_t* def, KxUString* out) {
    out->Assign(KxUResource::LookUp(key, def));
    if (!out->GetData()) out->Assign(def);
}

const UnitTexts& Texts() {
    KxOaUnit::EnsureUnitTables();
    return *g_texts;
}

// Gives an empty text, not null, for a number that is no length unit or a missing translation.
// FindText treats an empty pattern as not found, so the parsers can pass the result on unchecked.
const char16_t* LinearAbbreviation(int32_t unit) {
    if (!IsLinearUnit(unit)) return u"";
    const char16_t* text = Texts().linearAbbreviation[unit].GetData();
    return text ? text : u"";
}

const char16_t* DegreesAbbreviation() {
    const char16_t* text = Texts().angularAbbreviation[KxOaUnit::eDegrees].GetData();
    return text ? text : u"";
}

const char16_t* MinutesMark() {
    const char16_t* text = Texts().minutesMark.GetData();
    return text ? text : u"";
}

// The number of an enumeration option: a name "base:N", or a plain integer; def when absent.
int32_t ReadEnumOption(const char* path, int32_t def) {
    KxUData value;
    if (!KxUOptionSet::TryGetGlobalValue(path, &value)) return def;
    // The number behind the base is the value: a name ending in ":3" gives 3. A name without such
    // a number gives def.
    if (value.GetType() == KxUData::eName) {
        const KxUName* name = value.GetName();
        int32_t number = 0;
        KxUString8 base;
        if (name && KxUNameSplitNumberSuffix(name->GetInternalName(), &number, &base)) return number;
        return def;
    }
    if (value.GetType() == KxUData::eInt32) return value.GetInt32();
    return def;
}

// When the read fails, def is returned whatever the call left in value.
int32_t ReadInt32Option(const char* path, int32_t def) {
    int32_t value = def;
    return KxUOptionSet::TryGetGlobalInt32(path, &value) ? value : def;
}

// The number is not range-checked here. LinearOptionToUnits refuses one outside its table, and its
// callers then keep their defaults.
int32_t LinearFormatValue() {
    return ReadEnumOption(kLinearFormatPath, kDefaultLinearFormat);
}

int32_t AngularFormatValue() {
    return ReadEnumOption(kAngularFormatPath, 0);
}

// Limits the shift to 0 through 7, so denominators stay powers of two from 2 to 256. A value
// outside that range counts as 7, not as the nearer end.
int32_t FractionShift() {
    const int32_t shift = ReadEnumOption(kFractionPath, kDefaultFraction);
    return shift < 0 || shift > 7 ? kDefaultFraction : shift;
}

// The range matches the validator set in Initialise, but is checked again at each read. A stored
// 20 therefore reads as 3.
int32_t DecimalPlaces() {
    const int32_t places = ReadInt32Option(kDecimalPlacesPath, kDefaultDecimalPlaces);
    return places < 0 || places > 17 ? kDefaultDecimalPlaces : places;
}

// Disables the fractional precision while the length format is decimal; accepts every value.
class KxOaUnitFracPrecValidator : public KxUOptionValidator {
public:
    // Works on the set it is handed, not on the global options, and starts from the default format
    // in case that set has no usable value.
    bool IsDisabled(KxUOptionSet* set, int32_t index, void* context) override {
        (void)index;
        (void)context;
        int32_t value = kDefaultLinearFormat;
        // 13 is the length of the option's name.
        const int32_t at = set ? set->FindWord("linear_format", 13) : -1;
        KxUData data;
        // GetValue reports success with zero, hence the negation.
        if (at >= 0 && !set->GetValue(at, &data)) {
            int32_t number = 0;
            KxUString8 base;
            if (data.GetName() && KxUNameSplitNumberSuffix(data.GetName()->GetInternalName(), &number, &base))
                value = number;
            else if (data.GetType() == KxUData::eInt32)
                value = data.GetInt32();
        }
        int32_t unit = KxOaUnit::eMetres, format = KxOaUnit::eDecimal;
        // A number outside the table sets the format to decimal, so the option is disabled for it
        // as well.
        KxOaUnit::LinearOptionToUnits(value, &unit, &format);
        return format == KxOaUnit::eDecimal;
    }
};

// Lowers through the same function that AddUnitSuffix uses for the stored texts, so both sides of
// a comparison are folded alike. The zero ends the one-character string that function needs.
char16_t LowerUnit(char16_t c) {
    char16_t text[2] = {c, 0};
    KxUWcsLower(text);
    return text[0];
}

// Empty texts must stay out of the list: an empty suffix would match at any position and be
// reported as a unit.
void AddUnitSuffix(std::vector<UnitTexts::Suffix>* suffixes, const char16_t* text, int32_t unit) {
    if (!text || !text[0]) return;
    std::u16string lower(text);
    KxUWcsLower(lower.data());
    suffixes->push_back({std::move(lower), unit});
}

// x truncated toward zero into the int range; NaN gives 0.
int32_t TruncateToInt(double x) {
    // NaN is unequal to itself and would pass both range checks below. Converting it, or a value
    // out of range, to an integer is undefined.
    if (!(x == x)) return 0;
    if (x >= 2147483647.0) return INT32_MAX;
    if (x <= -2147483648.0) return INT32_MIN;
    return int32_t(x);
}

// whole moved one unit away from zero when a fraction rounds up to a whole; saturates at the range.
int32_t Carry(int32_t whole, bool carry, bool negative) {
    if (!carry) return whole;
    // Whole numbers below zero move down: -3 with a carry becomes -4.
    if (negative) return whole > INT32_MIN ? whole - 1 : whole;
    return whole < INT32_MAX ? whole + 1 : whole;
}

int32_t RoundHalfAway(double x) {
    return TruncateToInt(x < 0 ? x - 0.5 : x + 0.5);
}

// Whole units and the magnitude of the rest, as the sub-unit parts of the imperial formats take it.
struct Split {
    // Truncated toward zero, so it holds the sign unless it is 0. A value such as -0.5 loses its
    // sign here, and the format functions put it back with PrefixMinus.
    int32_t whole;
    double rest;  // |x - whole|
};

// -5.5 splits into -5 and 0.5. A value beyond the int range keeps the clamped whole, and its rest
// can then exceed 1.
Split SplitOff(double x) {
    const int32_t whole = TruncateToInt(x);
    return {whole, std::fabs(x - double(whole))};
}

// The inch fraction of an inch remainder (0 <= rest < 1) in 1/denominator, rounded; carry is set
// when it rounds to a whole inch.
struct Fraction {
    int32_t numerator;
    int32_t denominator;
    bool carry;
};

Fraction InchFraction(double rest, int32_t denominator) {
    Fraction f{RoundHalfAway(rest * denominator), denominator, false};
    if (f.numerator >= denominator) {
        f.numerator = 0;
        f.carry = true;
    }
    // Halving is enough to reduce the fraction fully because the denominators passed in are powers
    // of two. The zero test ends the loop for a numerator of 0, which could be halved forever.
    while (f.numerator != 0 && f.numerator % 2 == 0) {
        f.numerator /= 2;
        f.denominator /= 2;
    }
    return f;
}

// Writes the fraction behind the inch abbreviation, as in "6in 3/8". A numerator of 0 adds
// nothing.
void AppendFraction(KxUString* out, const Fraction& f) {
    if (f.numerator != 0) out->AppendFormat(u" %d/%d", f.numerator, f.denominator);
}

void FormatPlaces(KxUString* out, double x, int32_t places, bool keepSmall) {
    out->FormatDouble(x, places, keepSmall);
}

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// The text must not be null. Null comes back when the character does not occur before the end.
const char16_t* FirstOf(const char16_t* text, char16_t c) {
    for (; *text; ++text)
        if (*text == c) return text;
    return nullptr;
}

// A double at text ("%lg" conventions), 0 when none can be read.
double ReadDoubleOrZero(const char16_t* text) {
    double value = 0;
    if (!text || !KxUScanDoublePrefix(text, &value)) return 0;
    return value;
}

// A missing or empty pattern counts as not found, so a unit whose abbreviation is empty is skipped
// by the parsers.
const char16_t* FindText(const char16_t* text, const char16_t* pattern) {
    return pattern && pattern[0] ? KxUWcsStr(text, pattern) : nullptr;
}

}  // namespace

void KxOaUnit::Initialise() {
    // The setup below runs when Init returns true. Other calls leave the options and the texts as
    // they are.
    if (!KxUComponent::Init(&g_unit_component, "KxOaUnit")) return;
    KxUData::Init();
    KxUName::Init();
    KxUOption::Init();
    // Drops any texts left over so that the next use translates them again.
    delete g_texts;
    g_texts = nullptr;
    KxUExOptionSet* group = KxOaNewGroup(1);
    KxOaDefineEnum(group, "linear_format", kLinearFormatName, kDefaultLinearFormat, 0, 0, nullptr);
    KxOaDefineEnum(group, "angular_format", kAngularFormatName, 0, 0, 0, nullptr);
    // DecimalPlaces repeats this range when reading, so the two must be changed together.
    group->DefineInt32("decimal_places", kDefaultDecimalPlaces, 0, 0, nullptr,
                       new KxUOptInt32RangeValidator(0, 17));
    KxOaDefineEnum(group, "fractional_precision", kFractionName, kDefaultFraction, 0, 0,
                   new KxOaUnitFracPrecValidator);
    KxOaPublishGroup(kSetPath, group, 0, 0, nullptr, kSetText);
    KxUString text;
    // Gives the eight fraction choices a readable text: index 0 becomes 1/2, index 3 becomes 1/16
    // and index 7 becomes 1/256. The formula is the one in GetFractionDenominator.
    for (int32_t i = 0; i < 8; ++i) {
        KxUString8 key;
        KxUNameFormatNumbered(kFractionName, i, &key);
        if (KxUResource::HasText(key.GetData())) continue;  // a translation wins
        text.Format(u"1/%d", 2 << i);
        KxUResource::SetText(key.GetData(), text.GetData());
    }
}

void KxOaUnit::Terminate() {
    if (!KxUComponent::Term(&g_unit_component)) return;
    // The option set goes before the option, name and data components it was built on are
    // released. Those end in the reverse order of their start.
    KxUOptionSet::RemoveGlobalOption(kSetPath);
    delete g_texts;
    g_texts = nullptr;
    KxUOption::Term();
    KxUName::Term();
    KxUData::Term();
}

// Returns the count itself, so a result above 1 is possible and also means initialised.
int32_t KxOaUnit::IsInitialised() {
    return g_unit_component.initCount;
}

// The texts are built on the first use after initialisation, not in Initialise. Later calls return
// at the first line.
void KxOaUnit::EnsureUnitTables() {
    if (g_texts && g_texts->built) return;
    if (!g_texts) g_texts = new UnitTexts;
    // The rows stand in list order, but the texts are stored by unit number, so a lookup needs no
    // search.
    for (const LinearRow& row : kLinearRows) {
        Translate(row.nameKey, row.defaultName, &g_texts->linearName[row.unit]);
        Translate(row.abbreviationKey, row.defaultAbbreviation, &g_texts->linearAbbreviation[row.unit]);
    }
    Translate("KxOaUnitDegrees", u"Degrees", &g_texts->angularName[eDegrees]);
    Translate("KxOaUnitDegreesAbbrev", u"\u00B0", &g_texts->angularAbbreviation[eDegrees]);
    Translate("KxOaUnitRadians", u"Radians", &g_texts->angularName[eRadians]);
    Translate("KxOaUnitRadiansAbbrev", u"rad", &g_texts->angularAbbreviation[eRadians]);
    Translate("KxOaUnitMinutesAbbrev", u"'", &g_texts->minutesMark);
    Translate("KxOaUnitDegreesMinutesSecondsAbbrev", u"dms", &g_texts->dmsText);
    // Reads the names and abbreviations stored above, so it has to follow them.
    AddUnitSuffixes();
    g_texts->built = true;
}

void KxOaUnit::AddUnitSuffixes() {
    if (!g_texts) return;
    std::vector<UnitTexts::Suffix>& suffixes = g_texts->suffixes;
    // Makes a repeated call rebuild the list instead of doubling it.
    suffixes.clear();
    for (const LinearRow& row : kLinearRows) {
        AddUnitSuffix(&suffixes, g_texts->linearName[row.unit].GetData(), row.unit);
        AddUnitSuffix(&suffixes, g_texts->linearAbbreviation[row.unit].GetData(), row.unit);
        AddUnitSuffix(&suffixes, row.symbol, row.unit);
        // The untranslated abbreviation is added too, so "ft" is understood even where the
        // translated one differs. Where both are equal the duplicate names the same unit and
        // changes nothing.
        AddUnitSuffix(&suffixes, row.defaultAbbreviation, row.unit);
    }
    // Stable sorting keeps texts of equal length in row order, so if two units share a text, the
    // earlier row wins.
    std::stable_sort(suffixes.begin(), suffixes.end(),
                     [](const auto& a, const auto& b) { return a.text.size() > b.text.size(); });
}

// The factor by which a length in from is multiplied to get it in to. An unknown unit gives 1,
// which leaves the number unchanged and reports nothing.
double KxOaUnit::GetLinearConversion(int32_t from, int32_t to) {
    if (from == to || !IsLinearUnit(from) || !IsLinearUnit(to)) return 1;
    // The stored forms of these factors are not the nearest doubles of their ratios.
    if (from == eCentimetres && to == eYards) return 0.010936132983377079;
    if (from == eCentimetres && to == eMicroInches) return 393700.78740157484;
    // This and the three factors below are reciprocals, rounded once for the opposite factor and
    // again here. The opposite pairs are not reciprocals themselves, so the recursion goes one
    // level deep.
    if (from == eFeet && to == eKilometres) return 1 / GetLinearConversion(eKilometres, eFeet);
    if (from == eMils && to == eMetres) return 1 / GetLinearConversion(eMetres, eMils);
    if (from == eMicroInches && to == eCentimetres)
        return 1 / GetLinearConversion(eCentimetres, eMicroInches);
    if (from == eMicroInches && to == eMillimetres)
        return 1 / GetLinearConversion(eMillimetres, eMicroInches);
    // Both pointers are used unchecked: the range check above stands for the lookup, so each
    // number it lets through needs a row.
    const LinearRow* a = FindLinearRow(from);
    const LinearRow* b = FindLinearRow(to);
    // Reduced, both terms stay below 2^53, so the one division rounds the exact ratio.
    uint64_t numerator = a->metresNumerator * b->metresDenominator;
    // The products fit 64 bits; the largest, miles to micro-inches, is 1609344 * 10^10, about
    // 1.6e16. That is above 2^53, which is why the common factor must go before the conversion to
    // double. Feet to inches gives 30480000 / 2540000, reduced to 12 / 1.
    uint64_t denominator = a->metresDenominator * b->metresNumerator;
    const uint64_t common = std::gcd(numerator, denominator);
    numerator /= common;
    denominator /= common;
    return double(numerator) / double(denominator);
}

double KxOaUnit::GetLinearConversion2(int32_t from, int32_t to) {
    return GetLinearConversion(from, to);
}

// Lengths, areas and volumes have powers 1, 2 and 3. From feet to inches the factors are 12, 144
// and 1728. Another power, such as the 0 GetKindPower gives for plain numbers, leaves a value as
// it is.
double KxOaUnit::GetLinearConversionPower(int32_t from, int32_t to, int32_t power) {
    const double f = GetLinearConversion(from, to);
    switch (power) {
        case 1:
            return f;
        case 2:
            return f * f;
        case 3:
            return f * f * f;
        default:
            return 1;
    }
}

double KxOaUnit::ConvertAngle(double x, int32_t from, int32_t to) {
    return x * GetAngularConversion(from, to);
}

// The unit is that of the edge: 2 with power 2 from feet to inches is 2 * 144 = 288 square inches.
double KxOaUnit::ConvertLength(double x, int32_t from, int32_t to, int32_t power) {
    return x * GetLinearConversionPower(from, to, power);
}

void KxOaUnit::ConvertLengthValue(KxUData* out, const KxUData& value, int32_t from, int32_t to) {
    const int32_t kind = value.GetType();
    // The kinds are tested here and not left to GetKindPower, which gives 1 for an angle too; an
    // angle would otherwise be scaled like a length.
    if (kind != KxUData::eLinear && kind != KxUData::eArea && kind != KxUData::eVolume) {
        out->Assign(value);
        return;
    }
    out->SetDouble(value.GetDouble() * GetLinearConversionPower(from, to, GetKindPower(value)), kind);
}

// The two unit pairs are read in opposite directions: the first scale is the factor from b to a,
// the second the factor from c to d. They are applied on opposite sides of the transform, and a
// pair of equal units is skipped.
void KxOaUnit::ConvertTransform(KxLTransform3f* transform, int32_t a, int32_t b, int32_t c, int32_t d) {
    KxLMatrix3f scale;
    if (a != b) {
        KxLMatrix3fSetUniformScale(&scale, GetLinearConversion(b, a));
        KxLTransform3f::PreMultiplyLinear(transform, &scale, eKxLTraitsUniformScale);
    }
    if (c != d) {
        KxLMatrix3fSetUniformScale(&scale, GetLinearConversion(c, d));
        KxLTransform3f::MultiplyLinear(transform, &scale, eKxLTraitsUniformScale);
    }
}

// The two literals are pi / 180 and 180 / pi. Equal or unknown units give 1.
double KxOaUnit::GetAngularConversion(int32_t from, int32_t to) {
    if (from == eDegrees && to == eRadians) return 0.017453292519943295;
    if (from == eRadians && to == eDegrees) return 57.29577951308232;
    return 1;
}

// The 0 for other kinds selects the factor 1 in GetLinearConversionPower.
int32_t KxOaUnit::GetKindPower(const KxUData& value) {
    switch (value.GetType()) {
        case KxUData::eLinear:
        case KxUData::eAngle:
            return 1;
        case KxUData::eArea:
            return 2;
        case KxUData::eVolume:
            return 3;
        default:
            return 0;
    }
}

void KxOaUnit::ConvertAngleValue(KxUData* out, const KxUData& value, int32_t from, int32_t to) {
    if (value.GetType() != KxUData::eAngle) {
        out->Assign(value);
        return;
    }
    out->SetDouble(value.GetDouble() * GetAngularConversion(from, to), KxUData::eAngle);
}

// Unlike ConvertLengthValue, this also converts points, whose three coordinates are lengths. Kinds
// that carry no length are copied, and the kind of the value is kept throughout.
void KxOaUnit::ConvertMeasureValue(KxUData* out, const KxUData& value, int32_t from, int32_t to) {
    const double factor = GetLinearConversion(from, to);
    switch (value.GetType()) {
        case KxUData::eReal:
            out->SetDouble(value.GetDouble(), KxUData::eReal);
            return;
        case KxUData::eLinear:
        case KxUData::eArea:
        case KxUData::eVolume: {
            const int32_t kind = value.GetType();
            const double scale = kind == KxUData::eLinear ? factor
                                 : kind == KxUData::eArea ? factor * factor
                                                          : factor * factor * factor;
            out->SetDouble(value.GetDouble() * scale, kind);
            return;
        }
        case KxUData::ePoint3: {
            const double* p = value.GetPoint();
            out->SetPoint3(p[0] * factor, p[1] * factor, p[2] * factor);
            return;
        }
        default:
            out->Assign(value);
    }
}

// A number outside 0 to 16 returns false with the format set to decimal and the unit untouched, so
// callers preset the unit. Either output may be null.
bool KxOaUnit::LinearOptionToUnits(int32_t value, int32_t* unit, int32_t* format) {
    struct Entry {
        int32_t unit;
        int32_t format;
    };
    // The position is the option's number, so entries must not be reordered. UnitsToLinearOption
    // holds the reverse mapping and has to change with it. The symbol format is entry 16, apart
    // from the other feet formats at 9 to 11.
    static const Entry kEntries[17] = {
        {eKilometres, eDecimal},
        {eMetres, eDecimal},
        {eCentimetres, eDecimal},
        {eMillimetres, eDecimal},
        {eMicrometres, eDecimal},
        {eMiles, eDecimal},
        {eMiles, eMilesYardsFeetInchesFraction},
        {eYards, eDecimal},
        {eYards, eYardsFeetInchesFraction},
        {eFeet, eDecimal},
        {eFeet, eFeetDecimalInches},
        {eFeet, eFeetInchesFraction},
        {eInches, eDecimal},
        {eInches, eInchesFraction},
        {eMils, eDecimal},
        {eMicroInches, eDecimal},
        {eFeet, eFeetDecimalInchesSymbols},
    };
    if (format) *format = eDecimal;
    if (value < 0 || value > 16) return false;
    if (unit) *unit = kEntries[value].unit;
    if (format) *format = kEntries[value].format;
    return true;
}

// In contrast to the linear version, a refused number leaves both outputs untouched.
bool KxOaUnit::AngularOptionToUnits(int32_t value, int32_t* unit, int32_t* format) {
    if (value < 0 || value > 2) return false;
    if (unit) *unit = value == 2 ? eRadians : eDegrees;
    if (format) *format = value == 1 ? eDegreesMinutesSeconds : eAngularDecimal;
    return true;
}

// A stored format outside its table shows metres, decimal: the defaults.
int32_t KxOaUnit::GetDisplayLinearUnit() {
    // These presets remain in place when the stored number is refused.
    int32_t unit = eMetres, format = eDecimal;
    LinearOptionToUnits(LinearFormatValue(), &unit, &format);
    return unit;
}

int32_t KxOaUnit::GetDisplayLinearFormat() {
    int32_t unit = eMetres, format = eDecimal;
    LinearOptionToUnits(LinearFormatValue(), &unit, &format);
    return format;
}

// Multiply a length in from by this to show it. The factor follows the option at the time of the
// call, so a kept copy goes stale when the setting changes.
double KxOaUnit::GetDisplayLinearConversion(int32_t from) {
    return GetLinearConversion(from, GetDisplayLinearUnit());
}

int32_t KxOaUnit::GetDisplayAngularUnit() {
    // Any number other than 2 means degrees, including one outside the table.
    return AngularFormatValue() == 2 ? eRadians : eDegrees;
}

bool KxOaUnit::IsAngularDms() {
    return AngularFormatValue() == 1;
}

int32_t KxOaUnit::GetDecimalPlaces() {
    return DecimalPlaces();
}

int32_t KxOaUnit::GetFractionDenominator() {
    // Shifts 0 to 7 give 2, 4, 8 and so on up to 256.
    return 2 << FractionShift();
}

// A format that does not belong to the unit falls back to that unit's decimal form: metres with an
// inch fraction writes option 1. A number that is no unit writes option 0, kilometres.
bool KxOaUnit::SetDisplayLinearUnits(int32_t unit, int32_t format) {
    return KxOaWriteEnum(kLinearFormatPath, kLinearFormatName, UnitsToLinearOption(unit, format));
}

bool KxOaUnit::SetDisplayAngularUnits(int32_t unit, int32_t format) {
    return KxOaWriteEnum(kAngularFormatPath, kAngularFormatName, UnitsToAngularOption(unit, format));
}

// Nothing is checked at this point. DecimalPlaces replaces a stored value outside 0 to 17 with 3
// when it is read.
bool KxOaUnit::SetDecimalPlaces(int32_t places) {
    return KxUOptionSet::SetGlobalInt32(kDecimalPlacesPath, places);
}

// The integer part of log2(d) is the index of its highest bit: no rounding of logarithms.
bool KxOaUnit::SetFractionDenominator(int32_t denominator) {
    // A denominator of 1 would give a logarithm of 0 and a stored value of -1.
    if (denominator < 2) return false;
    int32_t log2 = 0;
    // 16 gives 4 and stores 3, which reads back as 2 << 3 = 16. A number that is no power of two
    // goes down to the next one: 100 gives 6, stores 5 and reads back as 64.
    for (uint32_t rest = uint32_t(denominator); rest > 1; rest >>= 1) ++log2;
    return KxOaWriteEnum(kFractionPath, kFractionName, log2 - 1);
}

int32_t KxOaUnit::UnitsToLinearOption(int32_t unit, int32_t format) {
    switch (unit) {
        case eMetres:
            return 1;
        case eCentimetres:
            return 2;
        case eMillimetres:
            return 3;
        case eMicrometres:
            return 4;
        case eMils:
            return 14;
        case eMicroInches:
            return 15;
        case eFeet:
            return format == eFeetInchesFraction         ? 11
                   : format == eFeetDecimalInches        ? 10
                   : format == eFeetDecimalInchesSymbols ? 16
                                                         : 9;
        case eInches:
            return format == eInchesFraction ? 13 : 12;
        case eYards:
            return format == eYardsFeetInchesFraction ? 8 : 7;
        case eMiles:
            return format == eMilesYardsFeetInchesFraction ? 6 : 5;
        // Kilometres end up here as well, since their option number is 0.
        default:
            return 0;
    }
}

int32_t KxOaUnit::UnitsToAngularOption(int32_t unit, int32_t format) {
    if (unit == eRadians) return 2;
    return unit == eDegrees && format == eDegreesMinutesSeconds ? 1 : 0;
}

// Accepts the names MakeLinearEnumName builds for units 0 to 10. Both the base and the number must
// fit; otherwise unit is left unwritten.
bool KxOaUnit::ParseLinearEnumName(const char* name, int32_t* unit) {
    int32_t number = 0;
    KxUString8 base;
    if (!name || !KxUNameSplitNumberSuffix(name, &number, &base)) return false;
    if (!KxUStrEqual(base.GetData(), kLinearEnumName) || !IsLinearUnit(number)) return false;
    if (unit) *unit = number;
    return true;
}

void KxOaUnit::MakeLinearEnumName(int32_t unit, KxUString8* out) {
    KxUNameFormatNumbered(kLinearEnumName, unit, out);
}

// The unit assumed for a bare number after a part with a unit, so in "5ft 6" the 6 is inches.
// Metric and imperial units have separate chains, ending at micrometres and micro-inches.
int32_t KxOaUnit::NextSmallerUnit(int32_t unit) {
    switch (unit) {
        case eMetres:
            return eCentimetres;
        case eCentimetres:
            return eMillimetres;
        case eMillimetres:
            return eMicrometres;
        case eFeet:
            return eInches;
        case eInches:
            return eMils;
        case eYards:
            return eFeet;
        case eKilometres:
            return eMetres;
        case eMiles:
            return eYards;
        case eMils:
            return eMicroInches;
        default:
            return kNoUnit;
    }
}

int32_t KxOaUnit::GetDisplayUnitsRevision() {
    // The lock is held until the return because the count is read through a pointer into the
    // global options.
    KxUOptionGlobalLock lock;
    KxUOptionSet* set = KxUOptionSet::FindGlobalSubSet(kSetPath);
    return set ? set->GetChangeCount() : 0;
}

// The caller keeps pair between calls. It is updated when a change is reported, so the next call
// returns false until a revision moves again: {0, 0} with a units revision of 3 returns true and
// becomes {3, 0}. A null otherRevision counts as 0.
bool KxOaUnit::HaveDisplayUnitsChanged(int32_t pair[2], const int32_t* otherRevision) {
    const int32_t units = GetDisplayUnitsRevision();
    const int32_t other = otherRevision ? *otherRevision : 0;
    if (pair[0] == units && pair[1] == other) return false;
    pair[0] = units;
    pair[1] = other;
    return true;
}

void KxOaUnit::PrefixMinus(KxUString* text) {
    // Replacing an empty range at position 0 inserts the sign in front.
    text->ReplaceRange(0, 0, u"-");
}

// The value must already be in unit. The split formats take it as feet, inches, yards or miles
// according to the display option, not the argument, so for them unit has to be the display unit,
// as FormatLengthInDisplayUnits ensures.
void KxOaUnit::FormatLength(double x, int32_t unit, KxUString* out, bool appendUnit, int32_t power) {
    const int32_t places = DecimalPlaces();
    const int32_t denominator = GetFractionDenominator();
    // Areas and volumes cannot be split into feet and inches by the linear steps below, so they
    // are written as decimals.
    const int32_t format = power == 2 || power == 3 ? int32_t(eDecimal) : GetDisplayLinearFormat();
    const char16_t* ft = LinearAbbreviation(eFeet);
    const char16_t* in = LinearAbbreviation(eInches);
    const Split top = SplitOff(x);
    int32_t whole = top.whole;
    KxUString part;
    switch (format) {
        case eFeetDecimalInches:
            FormatPlaces(&part, top.rest * 12, places, std::fabs(x) < 1);
            out->Format(u"%d%ls %ls", whole, ft, part.GetData());
            break;
        case eFeetInchesFraction: {
            // 2.53125 feet leaves 0.53125 * 12 = 6.375 inches. That is 6 whole inches and 0.375,
            // which InchFraction turns into 3/8, so the text is "2ft 6in 3/8" with the default
            // abbreviations.
            const Split inches = SplitOff(top.rest * 12);
            const Fraction f = InchFraction(inches.rest, denominator);
            // The inches come from a magnitude and are not negative, so the carry goes upward
            // whatever the sign of x.
            out->Format(u"%d%ls %d%ls", whole, ft, Carry(inches.whole, f.carry, false), in);
            AppendFraction(out, f);
            break;
        }
        case eInchesFraction: {
            const Fraction f = InchFraction(top.rest, denominator);
            // The whole inches still have their sign, so the carry follows it: -3.999 becomes -4.
            // The new value is kept in whole because the sign test below needs it; -0.999 becomes
            // -1 and must not get a second minus.
            whole = Carry(whole, f.carry, x < 0);
            out->Format(u"%d%ls", whole, in);
            AppendFraction(out, f);
            break;
        }
        case eYardsFeetInchesFraction: {
            // 2.5 yards leaves 1.5 feet, then 6 inches, and gives "2yd 1ft 6in" with the default
            // abbreviations.
            const Split feet = SplitOff(top.rest * 3);
            const Split inches = SplitOff(feet.rest * 12);
            const Fraction f = InchFraction(inches.rest, denominator);
            out->Format(u"%d%ls %d%ls %d%ls", whole, LinearAbbreviation(eYards), feet.whole, ft,
                        Carry(inches.whole, f.carry, false), in);
            AppendFraction(out, f);
            break;
        }
        case eMilesYardsFeetInchesFraction: {
            // A mile has 1760 yards, so 1.5 miles starts with 1 mile and 880 yards.
            const Split yards = SplitOff(top.rest * 1760);
            const Split feet = SplitOff(yards.rest * 3);
            const Split inches = SplitOff(feet.rest * 12);
            const Fraction f = InchFraction(inches.rest, denominator);
            out->Format(u"%d%ls %d%ls %d%ls %d%ls", whole, LinearAbbreviation(eMiles), yards.whole,
                        LinearAbbreviation(eYards), feet.whole, ft, Carry(inches.whole, f.carry, false), in);
            AppendFraction(out, f);
            break;
        }
        case eFeetDecimalInchesSymbols: {
            const LinearRow* feetRow = FindLinearRow(eFeet);
            const LinearRow* inchRow = FindLinearRow(eInches);
            // The marks here come from the unit table and not from the translated abbreviations,
            // so this form is the same in all languages.
            FormatPlaces(&part, top.rest * 12, places, true);
            out->Format(u"%d%ls - %ls%ls", whole, feetRow->symbol, part.GetData(), inchRow->symbol);
            break;
        }
        default:
            FormatPlaces(out, x, places, true);
            break;
    }
    // The sign was lost if the whole part is 0. For -0.5 feet the inches come from a magnitude,
    // and without this the text would read as plus six inches.
    if (format != eDecimal && whole == 0 && x < 0) PrefixMinus(out);
    if (!appendUnit) return;
    // The split formats already contain their unit marks, so the abbreviation is added to decimals
    // alone.
    if (format == eDecimal) {
        out->Append(u" ");
        out->Append(LinearAbbreviation(unit));
    }
    // Powers 2 and 3 use the decimal format, so the raised digit directly follows the
    // abbreviation.
    if (power == 2) out->Append(u"\u00B2");
    if (power == 3) out->Append(u"\u00B3");
}

void KxOaUnit::FormatAngle(double x, int32_t unit, KxUString* out, bool appendUnit) {
    const int32_t places = DecimalPlaces();
    if (IsAngularDms()) {
        // This branch takes x as degrees and ignores unit; FormatAngleInDisplayUnits converts to
        // degrees first. 10.2578125 leaves 15.46875 minutes, then 28.125 seconds.
        const Split degrees = SplitOff(x);
        const Split minutes = SplitOff(degrees.rest * 60);
        KxUString seconds;
        FormatPlaces(&seconds, minutes.rest * 60, places, degrees.whole == 0 && minutes.whole == 0);
        out->Format(u"%d\u00B0%d'%ls", degrees.whole, minutes.whole, seconds.GetData());
        // As with lengths, an angle between -1 and 0 has a whole part of 0 and needs its sign put
        // back.
        if (degrees.whole == 0 && x < 0) PrefixMinus(out);
        return;
    }
    FormatPlaces(out, x, places, true);
    if (!appendUnit) return;
    if (unit == eDegrees) {
        // The degree abbreviation touches the number, while radians are set off by a space.
        out->Append(DegreesAbbreviation());
    } else if (unit == eRadians) {
        out->Append(u" ");
        out->Append(Texts().angularAbbreviation[eRadians].GetData());
    }
}

void KxOaUnit::FormatValue(const KxUData& value, int32_t unit, KxUString* out, bool appendUnit) {
    FormatLength(value.GetDouble(), unit, out, appendUnit, GetKindPower(value));
}

// The value is converted to the display unit before formatting, because FormatLength splits the
// number it is given without converting it.
void KxOaUnit::FormatLengthInDisplayUnits(double x, int32_t from, KxUString* out, bool appendUnit,
                                          int32_t power) {
    const int32_t unit = GetDisplayLinearUnit();
    FormatLength(ConvertLength(x, from, unit, power), unit, out, appendUnit, power);
}

void KxOaUnit::FormatAngleInDisplayUnits(double x, int32_t from, KxUString* out, bool appendUnit) {
    const int32_t unit = GetDisplayAngularUnit();
    FormatAngle(ConvertAngle(x, from, unit), unit, out, appendUnit);
}

void KxOaUnit::FormatValueInDisplayUnits(const KxUData& value, int32_t from, KxUString* out,
                                         bool appendUnit) {
    FormatLengthInDisplayUnits(value.GetDouble(), from, out, appendUnit, GetKindPower(value));
}

bool KxOaUnit::GetLinearUnitName(int32_t unit, KxUString* out) {
    // On false the output string is left as it was.
    if (!IsLinearUnit(unit)) return false;
    out->Assign(Texts().linearName[unit].GetData());
    return true;
}

bool KxOaUnit::GetAngularUnitName(int32_t unit, KxUString* out) {
    if (unit != eDegrees && unit != eRadians) return false;
    out->Assign(Texts().angularName[unit].GetData());
    return true;
}

bool KxOaUnit::GetLinearUnitAbbreviation(int32_t unit, int32_t format, KxUString* out, int32_t power) {
    if (!IsLinearUnit(unit)) return false;
    // In the symbol format, units other than feet and inches have an empty symbol and give an
    // empty text.
    out->Assign(format == eFeetDecimalInchesSymbols ? FindLinearRow(unit)->symbol : LinearAbbreviation(unit));
    if (power == 2) out->Append(u"\u00B2");
    if (power == 3) out->Append(u"\u00B3");
    return true;
}

bool KxOaUnit::GetAngularUnitAbbreviation(int32_t unit, int32_t which, KxUString* out) {
    if (unit == eDegrees) {
        // For degrees, 1 asks for the degrees-minutes-seconds text; another value gives the plain
        // abbreviation.
        out->Assign(which == 1 ? Texts().dmsText.GetData() : DegreesAbbreviation());
        return true;
    }
    if (unit != eRadians) return false;
    out->Assign(Texts().angularAbbreviation[eRadians].GetData());
    return true;
}

// Compares with the translated names, so the text has to be in the language the texts were built
// in. It finds full names, not abbreviations or symbols.
bool KxOaUnit::FindLinearUnitByName(const char16_t* text, int32_t* unit) {
    for (int32_t i = 0; i < kLinearCount; ++i) {
        if (!KxUWcsEqual(Texts().linearName[i].GetData(), text)) continue;
        if (unit) *unit = i;
        return true;
    }
    return false;
}

bool KxOaUnit::FindAngularUnitByName(const char16_t* text, int32_t* unit) {
    for (int32_t i = 0; i < kAngularCount; ++i) {
        if (!KxUWcsEqual(Texts().angularName[i].GetData(), text)) continue;
        if (unit) *unit = i;
        return true;
    }
    return false;
}

// Null stands for nothing left to read, whether the text was null, empty or blank. Callers thus
// need one test before they look at the first character.
const char16_t* KxOaUnit::SkipSpaces(const char16_t* text) {
    if (!text) return nullptr;
    while (*text && KxUIsSpace(*text)) ++text;
    return *text ? text : nullptr;
}

// Reads "3", "-2.5", "3/4" and "5 3/4", and stops at the first text that does not belong to the
// number. The two flags are reset even on failure, while value and end are written on success
// alone.
bool KxOaUnit::ParseNumber(const char16_t* text, double* value, bool* wholePresent, bool* fractionParsed,
                           const char16_t** end) {
    if (wholePresent) *wholePresent = true;
    if (fractionParsed) *fractionParsed = false;
    const char16_t* p = SkipSpaces(text);
    if (!p) return false;
    double sign = 1;
    // The sign is taken off first so that it covers the whole part and the fraction together: "-5
    // 3/4" is -5.75, not -4.25.
    if (*p == u'-') {
        sign = -1;
        ++p;
    }
    double number = 0;
    const int32_t used = KxUScanDoublePrefix(p, &number);
    if (used == 0) return false;
    const char16_t* after = p + used;
    const char16_t* next = after;
    while (*next && KxUIsSpace(*next)) ++next;
    // The slash may belong to a later part of the text, so finding one does not yet make this
    // number a fraction.
    const char16_t* slash = FirstOf(after, u'/');
    const char16_t* space = FirstOf(after, u' ');
    const char16_t* token = nullptr;
    if (space) {
        token = space;
        while (*token && KxUIsSpace(*token)) ++token;
    }
    // The slash counts if what follows the number is the slash itself or a digit, and the text
    // after the first space is a digit or already past the slash. "5 3/4" and "3/4 in" pass. In
    // "5ft 3/4" the letter after the 5 refuses it, so 5 is read alone.
    const bool fraction =
        slash && (IsDigit(*next) || next >= slash) && (!space || IsDigit(*token) || token > slash);
    // False means the number read was a numerator with no whole part before it, as in "3/4".
    // ParseLengthEx uses this to choose the unit.
    if (wholePresent) *wholePresent = *next != u'/';
    double result = std::fabs(number);
    const char16_t* consumed = after;
    if (fraction) {
        const char16_t* digits = slash + 1;
        while (*digits && KxUIsSpace(*digits)) ++digits;
        // A slash without a denominator, as in "3/", makes the parse fail altogether and does not
        // yield the 3.
        if (!IsDigit(*digits)) return false;
        int32_t d = 0;
        const int32_t dUsed = KxUScanInt32Prefix(digits, &d);
        if (dUsed == 0) return false;
        const bool spaceFirst = space && space < slash;
        int32_t n = 0;
        if (spaceFirst && KxUScanInt32Prefix(token, &n) == 0) return false;
        // With a positive denominator, "5 3/4" gives 5 + 0.75 and "3/4" gives 3 / 4. Otherwise
        // nothing is divided and the first number stands, though the text is still consumed.
        if (d > 0) {
            result = spaceFirst ? result + std::fabs(double(n) / double(d)) : result / double(d);
            if (fractionParsed) *fractionParsed = true;
        }
        consumed = digits + dUsed;
    }
    if (value) *value = sign * result;
    if (end) *end = consumed;
    return true;
}

double KxOaUnit::ParseDegreesMinutesSeconds(const char16_t* text) {
    const char16_t* p = SkipSpaces(text);
    if (!p) return 0;
    double sign = 1;
    if (*p == u'-') {
        sign = -1;
        ++p;
    }
    const double degrees = ReadDoubleOrZero(p);
    double minutes = 0, seconds = 0;
    // Minutes are read behind the degree mark, and seconds only if a minute mark follows it. A
    // part that is missing or cannot be read counts as 0.
    if (const char16_t* mark = FindText(p, DegreesAbbreviation())) {
        minutes = ReadDoubleOrZero(mark + 1);
        if (const char16_t* minuteMark = FindText(mark + 1, MinutesMark()))
            seconds = ReadDoubleOrZero(minuteMark + KxUWcsLen(MinutesMark()));
    }
    // Magnitudes are added and the sign applied to the sum, so minutes and seconds point the same
    // way as the degrees. With the degree and minute marks in place, -10, 15 and 30 give -(10 +
    // 0.25 + 30 / 3600).
    return (std::fabs(minutes) / 60 + std::fabs(degrees) + std::fabs(seconds) / 3600) * sign;
}

// The parts are read in the order miles, yards, feet, inches, each behind the abbreviation found
// before it, so text that leaves out a unit ("2yd 3in") still reads every part it has.
double KxOaUnit::ParseImperialLength(const char16_t* text) {
    const char16_t* p = SkipSpaces(text);
    if (!p) return 0;
    double sign = 1;
    if (*p == u'-') {
        sign = -1;
        // Spaces are allowed between the sign and the first number.
        p = SkipSpaces(p + 1);
        if (!p) return 0;
    }
    const int32_t units[4] = {eMiles, eYards, eFeet, eInches};
    // The largest unit the text names.
    int32_t resultUnit = eInches;
    // The array runs from large to small, so the first abbreviation found gives the unit of the
    // result. "5ft 6in" returns 5.5, in feet; the unit itself is not reported to the caller.
    for (int32_t unit : units) {
        if (!FindText(p, LinearAbbreviation(unit))) continue;
        resultUnit = unit;
        break;
    }
    double total = 0;
    const char16_t* position = p;
    for (int32_t i = 0; i < 4; ++i) {
        const char16_t* mark = FindText(position, LinearAbbreviation(units[i]));
        if (!mark) continue;
        // For "2yd 3in" this adds 2, then 3 / 36 yards. A unit that is not found leaves position
        // alone, so the next one searches the same text.
        total += std::fabs(ReadDoubleOrZero(position)) * GetLinearConversion(units[i], resultUnit);
        position = mark + KxUWcsLen(LinearAbbreviation(units[i]));
    }
    double inches = 0;
    // Text behind the last mark counts as inches. This takes in the bare 6 of "5ft 6" and the
    // trailing fraction FormatLength writes, as in "6in 3/8".
    if (!ParseNumber(position, &inches, nullptr, nullptr, nullptr)) inches = 0;
    total += std::fabs(inches) * GetLinearConversion(eInches, resultUnit);
    return total * sign;
}

double KxOaUnit::ParseMeasure(const char16_t* text) {
    const char16_t* p = SkipSpaces(text);
    if (!p) return 0;
    // The degree mark is tested first, then the larger imperial units. Text with none of them is
    // read as a plain number, and unreadable text gives 0, the same result as a written zero.
    if (FindText(p, DegreesAbbreviation())) return ParseDegreesMinutesSeconds(p);
    if (FindText(p, LinearAbbreviation(eFeet)) || FindText(p, LinearAbbreviation(eYards)) ||
        FindText(p, LinearAbbreviation(eMiles)))
        return ParseImperialLength(p);
    double value = 0;
    return ParseNumber(p, &value, nullptr, nullptr, nullptr) ? value : 0;
}

bool KxOaUnit::MatchUnitSuffix(const char16_t* text, int32_t* unit, const char16_t** end) {
    const char16_t* p = SkipSpaces(text);
    if (!p) return false;
    // Takes the first suffix that matches in full. No word boundary is needed after it, so further
    // text can follow directly and end points at it.
    for (const UnitTexts::Suffix& suffix : Texts().suffixes) {
        size_t i = 0;
        while (i < suffix.text.size() && p[i] && LowerUnit(p[i]) == suffix.text[i]) ++i;
        if (i != suffix.text.size()) continue;
        if (unit) *unit = suffix.unit;
        if (end) *end = p + i;
        return true;
    }
    return false;
}

// Later parts count toward the first part's sign, so that "-5ft 6" is -5.5 feet.
int32_t KxOaUnit::ParseLengthEx(const char16_t* text, double* value, int32_t* unit, const char16_t** end) {
    // Returns 0 when no length can be read, 1 for a number without a known unit, and 2 for a
    // number with one. On 0 no output is written.
    double first = 0;
    bool whole = true;
    const char16_t* p = nullptr;
    if (!text || !ParseNumber(text, &first, &whole, nullptr, &p) || p == text || !std::isfinite(first))
        return 0;
    int32_t resultUnit = kNoUnit;
    const char16_t* afterUnit = nullptr;
    // Without a unit the number is returned as it is and unit stays untouched, so the caller
    // applies its own default. The end lies behind the number, before any text that was not
    // recognised.
    if (!SkipSpaces(p) || !MatchUnitSuffix(p, &resultUnit, &afterUnit)) {
        if (value) *value = first;
        if (end) *end = p;
        return 1;
    }
    // Testing the sign bit keeps the minus of a zero: "-0ft 6" reads as -0.5 feet, where a
    // comparison with 0 would lose it.
    const double sign = std::signbit(first) ? -1 : 1;
    double total = std::fabs(first);
    int32_t lastUnit = resultUnit;
    const char16_t* used = afterUnit;
    for (;;) {
        double part = 0;
        const char16_t* partEnd = nullptr;
        // Stops at text that is no further number. What was read so far still counts, as used
        // stays behind the last accepted part.
        if (!SkipSpaces(used) || !ParseNumber(used, &part, &whole, nullptr, &partEnd) || !std::isfinite(part))
            break;
        int32_t partUnit = kNoUnit;
        const char16_t* suffixEnd = nullptr;
        if (MatchUnitSuffix(partEnd, &partUnit, &suffixEnd)) {
            // Parts are summed in the first part's unit: "5ft 6in" adds 6 / 12 to 5.
            total += std::fabs(part) * GetLinearConversion(partUnit, resultUnit);
            lastUnit = partUnit;
            used = suffixEnd;
            continue;
        }
        // A bare whole number takes the unit below the last one. A bare fraction means inches, so
        // the 3/8 in "2ft 6in 3/8" belongs to the 6 inches and is not read as mils.
        const int32_t smaller = whole ? NextSmallerUnit(lastUnit) : int32_t(eInches);
        // After the smallest units there is nothing to assign the number to. It is left unread,
        // with end before it.
        if (smaller != kNoUnit) {
            total += std::fabs(part) * GetLinearConversion(smaller, resultUnit);
            used = partEnd;
        }
        break;
    }
    // Finite parts can still add up to an overflow. The outputs are written after this test, so
    // they stay untouched on failure.
    if (!std::isfinite(total)) return 0;
    if (value) *value = sign * total;
    if (unit) *unit = resultUnit;
    if (end) *end = used;
    return 2;
}

int32_t KxOaUnit::ParseLength(const char16_t* text, double* value, int32_t* unit) {
    return ParseLengthEx(text, value, unit, nullptr);
}

int32_t KxOaUnit::ParseLengthCount(const char16_t* text, double* value, int32_t* unit, int32_t* count) {
    const char16_t* end = nullptr;
    const int32_t result = ParseLengthEx(text, value, unit, &end);
    // Counts from the start of text, leading spaces included. The end pointer stays null when
    // parsing fails, which gives -1.
    if (count) *count = end ? int32_t(end - text) : -1;
    return result;
}
