// The number parsers over the input as 8-bit text and as UTF-16 text, in every base.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_setup.h"
#include "runtime/sys_crt.h"
#include "runtime/text_convert.h"

// Runs each number parser over the same bytes and ignores what it returns, so only a crash or a
// sanitizer report fails an input. The base from the first byte reaches just the three KxUSys
// parsers; the others take none.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    if (size > 4096) return 0;
    KxFuzzInput input(data, size);
    const int32_t base = input.Byte() % 38;  // 0, 2..36 and two bases the parsers refuse
    std::vector<char> text(input.Rest(), input.Rest() + input.RestSize());
    text.push_back(0);
    // The units are widened from char, not uint8_t: where char is signed, byte 0xE9 becomes
    // 0xFFE9, while bytes below 0x80 keep their value.
    std::vector<char16_t> wide(text.begin(), text.end());
    std::vector<char16_t> units(input.RestSize() / 2 + 1);
    std::memcpy(units.data(), input.Rest(), input.RestSize() / 2 * 2);
    units.back() = 0;

    double real = 0;
    int32_t integer = 0;
    int64_t wideInteger = 0;
    const char* end = nullptr;
    const char16_t* wideEnd = nullptr;
    KxUStrScanDouble(text.data(), &real);
    KxUStrToDouble(text.data(), &real);
    KxUStrToInt(text.data(), &integer);
    KxUSysStrToLong(text.data(), &integer, &end, base);
    KxUSysStrToInt64(text.data(), &wideInteger, &end, base);
    for (const std::vector<char16_t>* w : {&wide, &units}) {
        KxUWcsScanDouble(w->data(), &real);
        KxUWcsToDouble(w->data(), &real);
        KxUWcsToInt(w->data(), &integer);
        KxUSysWcsToLong(w->data(), &integer, &wideEnd, base);
    }
    return 0;
}
