// URL attributes read from a scene stream: entry lists with categories and attachment points, and
// the one-entry form of streams before version 5, written again in both forms.
#include "fuzz/fuzz_link_attributes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzReadLinkAttributes(data, size, {449, 6, 4});
    return 0;
}
