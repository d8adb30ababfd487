#pragma once
#include <cstdint>

#include "runtime/api.h"

class KxUData;
class KxUString;

// The user-facing side of typed values: their display texts under the user's display units,
// decimal places and language, the parsing of typed text back into values, and the order used
// when property values are sorted. Component "KxOaData".
class KX_API KxOaData {
public:
    static void Initialise();  // the first start also starts the typed values and the unit module
    static void Terminate();
    static int32_t IsInitialised();

    // Lengths, areas, volumes, angles and points are taken as already in the display units.
    // False for point2 and unknown kinds, which have no display text.
    static bool ToString(const KxUData& value, KxUString* out, bool withUnits);
    // Reals of kinds 1, 6, 7, 10 and 11 through the measure parser (never failing: unreadable
    // text gives 0); other kinds through the typed-value parser, whose answer is returned.
    static bool Parse(const char16_t* text, int32_t kind, KxUData* out);
    // Negative, zero or positive. NaN orders after every number and equals NaN.
    static int32_t Compare(const KxUData& a, const KxUData& b);
};

// The value shown after conversion from the source units into the display units.
KX_API bool KxOaFormatDataWithUnits(const KxUData& value, int32_t linearUnit, int32_t angularUnit,
                                    KxUString* out, bool withUnits);

// Lets a holder of display texts learn when they must be rebuilt: the display-units revision and
// the revision of an object the holder names (0 without one), as last seen.
struct KX_API KxOaDisplayUnitsStamp {
    int32_t unitsRevision;
    int32_t objectRevision;

    static void Init(KxOaDisplayUnitsStamp* out, const int32_t* objectRevision);
    // True when either revision changed since the last call (both are then stored).
    static bool Refresh(KxOaDisplayUnitsStamp* stamp, const int32_t* objectRevision);
};
