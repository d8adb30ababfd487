// Saved-item trees (folders with names, comments, GUIDs and extra records; views with every redline
// kind, element records and clip planes, cut views and animations, with a plan-view record; at the
// versions their forms change, and as XML text), the current-selection element, the zone element
// with its zone items and the zone selection, read from outside bytes.
#include "fuzz/fuzz_saved_items.h"
#include "fuzz/fuzz_setup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    if (size > 1 << 20) return 0;
    KxFuzzReadSavedItems(data, size);
    return 0;
}
