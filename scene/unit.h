#pragma once
#include <cstdint>

#include "runtime/api.h"

class KxLTransform3f;
class KxUData;
class KxUString;
class KxUString8;

// The engine's unit service: the eleven linear and two angular units, the factors between them,
// the display settings of the option set "interface.disp_units", and the texts of lengths, areas,
// volumes and angles in those settings together with their parsing. Units travel as 32-bit
// integers; a power is 1 for a length, 2 for an area and 3 for a volume. Nothing here reports
// errors: unknown units convert by 1 and parsers answer false or 0.
class KX_API KxOaUnit {
public:
    enum Linear : int32_t {
        eMetres = 0,
        eCentimetres = 1,
        eMillimetres = 2,
        eFeet = 3,
        eInches = 4,
        eYards = 5,
        eKilometres = 6,
        eMiles = 7,
        eMicrometres = 8,
        eMils = 9,
        eMicroInches = 10,
    };
    enum Angular : int32_t { eDegrees = 0, eRadians = 1 };
    enum LinearDisplayFormat : int32_t {
        eDecimal = 0,
        eFeetDecimalInches = 1,
        eFeetInchesFraction = 2,
        eInchesFraction = 3,
        eYardsFeetInchesFraction = 4,
        eMilesYardsFeetInchesFraction = 5,
        eFeetDecimalInchesSymbols = 6,
    };
    enum AngularDisplayFormat : int32_t { eAngularDecimal = 0, eDegreesMinutesSeconds = 1 };

    // The component "KxOaUnit": the first call defines "interface.disp_units" and the fraction
    // texts, the last removes the set and frees the unit records.
    static void Initialise();
    static void Terminate();
    static int32_t IsInitialised();
    // The translated unit texts, taken once until Terminate.
    static void EnsureUnitTables();
    // The parsing suffixes of the built unit texts: name, abbreviation, symbol and default
    // abbreviation of every unit, longest first.
    static void AddUnitSuffixes();

    // A length in `from` times the factor is the length in `to`; 1 for equal or unknown units.
    static double GetLinearConversion(int32_t from, int32_t to);
    static double GetLinearConversion2(int32_t from, int32_t to);
    // The factor to the power 1, 2 or 3; 1 for any other power.
    static double GetLinearConversionPower(int32_t from, int32_t to, int32_t power);
    static double GetAngularConversion(int32_t from, int32_t to);
    static double ConvertAngle(double x, int32_t from, int32_t to);
    static double ConvertLength(double x, int32_t from, int32_t to, int32_t power);
    // Angles by the angular factor; other kinds copied.
    static void ConvertAngleValue(KxUData* out, const KxUData& value, int32_t from, int32_t to);
    // Lengths, areas and volumes by the factor to their power, plain reals unchanged, points per
    // coordinate; every other kind copied.
    static void ConvertMeasureValue(KxUData* out, const KxUData& value, int32_t from, int32_t to);
    // Lengths, areas and volumes by the factor to their power; angles and every other kind copied.
    static void ConvertLengthValue(KxUData* out, const KxUData& value, int32_t from, int32_t to);
    static int32_t GetKindPower(const KxUData& value);  // linear and angle 1, area 2, volume 3, else 0
    // Points in unit b are scaled into a first (when a and b differ), then the result from c into d.
    static void ConvertTransform(KxLTransform3f* transform, int32_t a, int32_t b, int32_t c, int32_t d);

    // The display settings, read from the global options.
    static int32_t GetDisplayLinearUnit();
    static int32_t GetDisplayLinearFormat();
    static double GetDisplayLinearConversion(int32_t from);
    static int32_t GetDisplayAngularUnit();
    static bool IsAngularDms();
    static int32_t GetDecimalPlaces();
    static int32_t GetFractionDenominator();
    // The setters answer the store's result.
    static bool SetDisplayLinearUnits(int32_t unit, int32_t format);
    static bool SetDisplayAngularUnits(int32_t unit, int32_t format);
    static bool SetDecimalPlaces(int32_t places);
    // A power of two from 2 up (others round down to one); below 2 nothing is stored.
    static bool SetFractionDenominator(int32_t denominator);
    // A value of "linear_format" (0-16) as unit and display format; false leaves the unit as it was.
    static bool LinearOptionToUnits(int32_t value, int32_t* unit, int32_t* format);
    static bool AngularOptionToUnits(int32_t value, int32_t* unit, int32_t* format);
    static int32_t UnitsToLinearOption(int32_t unit, int32_t format);
    static int32_t UnitsToAngularOption(int32_t unit, int32_t format);
    // "KxOaUnitLinearEnum:N" for the units 0-10.
    static bool ParseLinearEnumName(const char* name, int32_t* unit);
    static void MakeLinearEnumName(int32_t unit, KxUString8* out);
    static int32_t NextSmallerUnit(int32_t unit);  // 11 when there is none
    // The change count of "interface.disp_units", 0 while the set does not exist.
    static int32_t GetDisplayUnitsRevision();
    // pair holds (display-units revision, the other object's revision); both are compared with
    // the present ones (0 for a null object) and stored. True when either differed.
    static bool HaveDisplayUnitsChanged(int32_t pair[2], const int32_t* otherRevision);

    static void FormatLength(double x, int32_t unit, KxUString* out, bool appendUnit, int32_t power);
    static void FormatAngle(double x, int32_t unit, KxUString* out, bool appendUnit);
    static void FormatValue(const KxUData& value, int32_t unit, KxUString* out, bool appendUnit);
    static void FormatLengthInDisplayUnits(double x, int32_t from, KxUString* out, bool appendUnit,
                                           int32_t power);
    static void FormatAngleInDisplayUnits(double x, int32_t from, KxUString* out, bool appendUnit);
    static void FormatValueInDisplayUnits(const KxUData& value, int32_t from, KxUString* out,
                                          bool appendUnit);
    static void PrefixMinus(KxUString* text);

    // The translated texts; false (out unchanged) for a value that is not a unit.
    static bool GetLinearUnitName(int32_t unit, KxUString* out);
    static bool GetAngularUnitName(int32_t unit, KxUString* out);
    // Format 6 gives the unit's symbol (empty when it has none); power 2 and 3 append "²" and "³".
    static bool GetLinearUnitAbbreviation(int32_t unit, int32_t format, KxUString* out, int32_t power);
    // Degrees: which 0 the abbreviation, which 1 the degrees-minutes-seconds text.
    static bool GetAngularUnitAbbreviation(int32_t unit, int32_t which, KxUString* out);
    static bool FindLinearUnitByName(const char16_t* text, int32_t* unit);
    static bool FindAngularUnitByName(const char16_t* text, int32_t* unit);

    // One number with an optional fraction ("5", "-3/8", "5 3/8"); end points after what was used.
    static bool ParseNumber(const char16_t* text, double* value, bool* wholePresent, bool* fractionParsed,
                            const char16_t** end);
    static double ParseMeasure(const char16_t* text);
    static double ParseDegreesMinutesSeconds(const char16_t* text);
    static double ParseImperialLength(const char16_t* text);
    // 0 nothing read, 1 a plain number (unit untouched), 2 a number with units ("5ft 6 3/8"), the
    // parts summed in the first part's unit. end points after what was used; the value is finite.
    static int32_t ParseLengthEx(const char16_t* text, double* value, int32_t* unit, const char16_t** end);
    static int32_t ParseLength(const char16_t* text, double* value, int32_t* unit);
    // The end as a count of units from the start, -1 when nothing was read.
    static int32_t ParseLengthCount(const char16_t* text, double* value, int32_t* unit, int32_t* count);
    // After white space, the longest unit text the text starts with, without regard to case.
    static bool MatchUnitSuffix(const char16_t* text, int32_t* unit, const char16_t** end);
    static const char16_t* SkipSpaces(const char16_t* text);  // null at the end of the text
};
