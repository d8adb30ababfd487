// The selection sets element (every kind of set, folders, at the versions its forms change), the
// property override element, one selection set or zone item in the saved-item form, and a
// zone-reference list, read from outside bytes below a small model whose links the stream's path
// table numbers.
#include "fuzz/fuzz_selection_sets.h"
#include "fuzz/fuzz_setup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    if (size > 1 << 20) return 0;
    KxFuzzReadSelectionSets(data, size);
    return 0;
}
