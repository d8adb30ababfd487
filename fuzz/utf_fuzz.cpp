// UTF-8 and UTF-16 conversions both ways, and the formatter's text conversions with and without a
// precision over the same texts. The input is taken as bytes and as 16-bit units.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_setup.h"
#include "runtime/format.h"
#include "runtime/text_convert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    if (size > 65536) return 0;
    KxFuzzInput input(data, size);
    const int32_t precision = input.Byte();
    std::vector<char> bytes(input.Rest(), input.Rest() + input.RestSize());
    bytes.push_back(0);
    std::vector<char16_t> units(input.RestSize() / 2 + 1);
    std::memcpy(units.data(), input.Rest(), input.RestSize() / 2 * 2);
    units.back() = 0;

    KxUString wide;
    KxUString::FromUtf8(bytes.data(), int32_t(input.RestSize()), &wide);
    KxUString::FromUtf8(bytes.data(), -1, &wide);
    KxUString::FromMultiByte(bytes.data(), &wide);
    KxUString::FromAscii(bytes.data(), &wide);
    KxUStrIsUtf8(bytes.data());
    char16_t* heap = nullptr;
    KxUWcsAssignFromUtf8(&heap, bytes.data());
    KxUWcsAssignFrom8(&heap, bytes.data());
    KxUWcsFree(heap);

    KxUString8 narrow;
    KxUString8::FromWideUtf8(units.data(), &narrow, true);
    KxUString8::FromWideUtf8(units.data(), &narrow, false);
    KxUString8::FromWide(units.data(), &narrow);
    KxUString8::FromWideAscii(units.data(), &narrow);
    KxUString8::FromWideEscaped(units.data(), &narrow);

    // The precision applies to heap copies of exactly that many units, unterminated.
    char out8[512];
    char16_t out16[512];
    KxUSysSnprintf(out8, sizeof out8, "%ls|%hs", units.data(), bytes.data());
    KxUSysSnwprintf(out16, 512, u"%hs|%ls", bytes.data(), units.data());
    const size_t n8 = strnlen(bytes.data(), size_t(precision));
    std::vector<char> cut8(bytes.begin(), bytes.begin() + std::ptrdiff_t(n8));
    size_t n16 = 0;
    while (n16 < size_t(precision) && units[n16]) ++n16;
    std::vector<char16_t> cut16(units.begin(), units.begin() + std::ptrdiff_t(n16));
    KxUSysSnprintf(out8, sizeof out8, "%.*hs|%.*ls", int(n8), cut8.data(), int(n16), cut16.data());
    // Into UTF-16 the precision counts output units, and a sequence cut by the array's end is only
    // known to be cut by the byte after it: as in C, that array carries its terminator.
    std::vector<char> ended8(cut8);
    ended8.push_back(0);
    KxUSysSnwprintf(out16, 512, u"%.*hs|%.*ls|%-9.*s", int(n8), ended8.data(), int(n16), cut16.data(),
                    int(n16), cut16.data());
    return 0;
}
