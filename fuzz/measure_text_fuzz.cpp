// The measure, length and typed-value parsers over the input as UTF-16 text and as 8-bit text widened
// unit by unit, under the display format chosen by the first byte.
#include <cmath>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_setup.h"
#include "runtime/data.h"
#include "runtime/name.h"
#include "runtime/option_global.h"
#include "scene/data_display.h"
#include "scene/unit.h"

// Feeds one input to the KxOaUnit parsers and to KxOaData::Parse, as two zero-terminated UTF-16
// buffers built from the same bytes. The first byte sets the global display format before any
// parsing, and the setting stays until a later input replaces it. Parsed values are not compared
// with expected ones: a trap fires only when an end pointer, unit, result code or length value is
// out of range.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    static const bool started = [] {
        KxOaData::Initialise();
        return true;
    }();
    (void)started;
    if (size > 4096) return 0;
    KxFuzzInput input(data, size);
    KxUName* format = KxUName::CreateNumbered("GUI_OptionsUnitsLinearFormat", input.Byte() % 17);
    format->AddRef();
    KxUOptionSet::SetGlobalName("interface.disp_units.linear_format", format);
    KxUName::Release(format);
    std::vector<char16_t> wide(input.Rest(), input.Rest() + input.RestSize());
    wide.push_back(0);
    std::vector<char16_t> units(input.RestSize() / 2 + 1);
    // An odd last byte is left out: 5 bytes give 3 units, two filled from 4 bytes and the last
    // kept for the zero.
    std::memcpy(units.data(), input.Rest(), input.RestSize() / 2 * 2);
    units.back() = 0;

    for (const std::vector<char16_t>* text : {&wide, &units}) {
        const char16_t* t = text->data();
        double value = 0;
        bool whole = false, fraction = false;
        const char16_t* end = nullptr;
        // size() counts the terminating zero, so end may lie at most one past it.
        if (KxOaUnit::ParseNumber(t, &value, &whole, &fraction, &end) && (end < t || end > t + text->size()))
            __builtin_trap();
        KxOaUnit::ParseMeasure(t);
        KxOaUnit::ParseImperialLength(t);
        KxOaUnit::ParseDegreesMinutesSeconds(t);
        int32_t unit = KxOaUnit::eMetres;
        end = nullptr;
        const int32_t result = KxOaUnit::ParseLengthEx(t, &value, &unit, &end);
        if (result < 0 || result > 2 ||
            (result != 0 && (end < t || end > t + text->size() || !std::isfinite(value))))
            __builtin_trap();
        end = nullptr;
        // A match must consume at least one unit, hence end <= t here against end < t above.
        if (KxOaUnit::MatchUnitSuffix(t, &unit, &end) &&
            (end <= t || end > t + text->size() || unit < 0 || unit > 10))
            __builtin_trap();
        for (int32_t kind = 0; kind <= 13; ++kind) {
            KxUData parsed;
            KxOaData::Parse(t, kind, &parsed);
        }
    }
    return 0;
}
