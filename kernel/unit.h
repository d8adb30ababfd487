#pragma once
#include <cstdint>

#include "runtime/api.h"

class KxUData;
class KxUString;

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

    // A length in `from` times the factor is the length in `to`; 1 for equal or unknown units.
    static double GetLinearConversion(int32_t from, int32_t to);
    static double GetAngularConversion(int32_t from, int32_t to);
    // Angles by the angular factor; other kinds copied.
    static void ConvertAngleValue(KxUData* out, const KxUData& value, int32_t from, int32_t to);
    // Lengths, areas and volumes by the factor to their power, plain reals unchanged, points per
    // coordinate; every other kind copied.
    static void ConvertMeasureValue(KxUData* out, const KxUData& value, int32_t from, int32_t to);
    static int32_t GetKindPower(const KxUData& value);  // linear and angle 1, area 2, volume 3, else 0

    // The display settings, read from the global options.
    static int32_t GetDisplayLinearUnit();
    static int32_t GetDisplayLinearFormat();
    static double GetDisplayLinearConversion(int32_t from);
    static int32_t GetDisplayAngularUnit();
    static bool IsAngularDms();
    static int32_t GetDecimalPlaces();
    static int32_t GetFractionDenominator();
    // A value of "linear_format" (0-16) as unit and display format; false leaves the unit as it was.
    static bool LinearOptionToUnits(int32_t value, int32_t* unit, int32_t* format);
    static bool AngularOptionToUnits(int32_t value, int32_t* unit, int32_t* format);
    // The change count of "interface.disp_units", 0 while the set does not exist.
    static int32_t GetDisplayUnitsRevision();
    // pair holds (display-units revision, the other object's revision); both are compared with
    // the present ones (0 for a null object) and stored. True when either differed.
    static bool HaveDisplayUnitsChanged(int32_t pair[2], const int32_t* otherRevision);

    static void FormatLength(double x, int32_t unit, KxUString* out, bool appendUnit, int32_t power);
    static void FormatAngle(double x, int32_t unit, KxUString* out, bool appendUnit);
    static void FormatValue(const KxUData& value, int32_t unit, KxUString* out, bool appendUnit);
    static void PrefixMinus(KxUString* text);

    // One number with an optional fraction ("5", "-3/8", "5 3/8"); end points after what was used.
    static bool ParseNumber(const char16_t* text, double* value, bool* wholePresent, bool* fractionParsed,
                            const char16_t** end);
    static double ParseMeasure(const char16_t* text);
    static double ParseDegreesMinutesSeconds(const char16_t* text);
    static double ParseImperialLength(const char16_t* text);
    static const char16_t* SkipSpaces(const char16_t* text);  // null at the end of the text
};
