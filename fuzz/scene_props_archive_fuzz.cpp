// The scene-properties result a conversion server writes, read from outside bytes: the archive, its
// leading int32 and the file information with its sheets, properties and GUIDs.
#include "fuzz/fuzz_scene_props.h"
#include "fuzz/fuzz_setup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    if (size > 1 << 20) return 0;
    KxFuzzReadSceneProps(data, size);
    return 0;
}
