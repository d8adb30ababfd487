// A find specification's binary form at stream versions 5, 35, 59 and 60 (head bits 0-1), or the
// locator alone (head bit 2), read below a small placed model through a complete path table.
#include <cstdlib>

#include "fuzz/fuzz_find_specs.h"
#include "fuzz/fuzz_setup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    KxFuzzSetUp();
    KxFuzzReadFindSpecBytes(data, size, [](uint8_t head, KxUReadStream& reader, const KxOaPathIndexTable& table) {
        KxOpFindSpec spec;
        if (head & 4)
            spec.GetLocator().ReadBinary(reader, table);
        else
            spec.ReadBinary(reader, table);
        const KxOpFindSpec copy(spec);
        if (!copy.IsSameScope(spec)) std::abort();  // a copy keeps the scope it was made from
        KxUString text;
        spec.GetLocator().ToText(&text);
    });
    return 0;
}
