// Atelier material and texture-space attributes read from a scene stream: entries of every
// parameter kind are read and dropped; written again, and as property attributes for version 39.
#include "fuzz/fuzz_link_attributes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzReadLinkAttributes(data, size, {449, 39});
    return 0;
}
