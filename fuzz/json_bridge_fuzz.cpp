// The exported JSON functions that take text, over the fuzzer's bytes: the first byte picks the
// function, the rest is the text. One kernel on a small document of our writer serves every run;
// the caller records start fresh each run, and what a function hands back is released. The
// application options are left out (applying them would change the process-wide options between
// runs), and so are the viewer's functions, which need a window host.
#include <cstdlib>
#include <string>

#include "bridge/bridge_records.h"
#include "bridge/json_transform.h"
#include "fuzz/fuzz_bridge.h"
#include "fuzz/fuzz_setup.h"
#include "math/box.h"
#include "math/matrix.h"
#include "runtime/string.h"
#include "runtime/vector.h"
#include "scene/clip_plane.h"
#include "selection/find.h"
#include "selection/selection.h"
#include "tools/redline.h"
#include "viewer/viewpoint.h"
#include "views/animation.h"

namespace {

KxFuzzBridgeDocument* world = nullptr;

}  // namespace

// Made before the first input, so that the leak checker does not count the set-up as one, and
// ended at exit before the checker looks: the engine's allocator hides what the kernel holds.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    KxFuzzSetUp();
    KxOpRedline::Init();
    world = new KxFuzzBridgeDocument;
    std::atexit([] {
        delete world;
        world = nullptr;
        KxOpRedline::Term();
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!world || !world->open) return 0;
    KxOpKernel* kernel = world->kernel.get();
    KxFuzzInput input(data, size);
    const uint8_t kind = input.Byte();
    const std::string text(reinterpret_cast<const char*>(input.Rest()), input.RestSize());
    const char* json = text.c_str();
    KxUString8 out;
    switch (kind % 16) {
        case 0:
            KxOpBridgeConvertJson(json, kind >> 4, &out);
            break;
        case 1: {
            KxLBox3f box;
            KxOpBridgeReadBox(nullptr, json, &box);
            break;
        }
        case 2: {
            KxLVec3f vector;
            KxOpBridgeReadVector3(nullptr, json, &vector);
            break;
        }
        case 3: {
            KxLMatrix4f matrix;
            KxOpBridgeReadMatrix4(nullptr, json, &matrix);
            break;
        }
        case 4: {
            KxNvViewPoint viewpoint;
            if (KxOpBridgeSetCamera(kernel, json, &viewpoint)) KxOpBridgeGetCamera(kernel, &viewpoint, &out);
            break;
        }
        case 5: {
            KxOaClipPlaneSet planes;
            if (KxOpBridgeSetClipPlanes(nullptr, json, &planes))
                KxOpBridgeGetClipPlanes(nullptr, &planes, &out);
            break;
        }
        case 6: {
            uint8_t found = 0;
            if (KxOaInstanceLink* item = KxOpBridgeReadItemReference(kernel, json, &found))
                KxOpBridgeWriteItemReference(kernel, item, &out);
            break;
        }
        case 7: {
            uint8_t success = 0;
            if (KxOpAnimSet* set = KxOpBridgeCreateAnimationSet(kernel, json, &success)) {
                KxOpBridgeGetAnimationSet(kernel, set, &out);
                set->Release();
            }
            break;
        }
        case 8: {
            KxOpBridgeAppearance appearance;
            KxOpBridgeSetAppearance(nullptr, json, &appearance);
            break;
        }
        case 9: {
            KxOpBridgeClashResults records;
            KxOpBridgeSetClashResults(kernel, json, &records);
            for (int32_t i = 0; i < records.GetLength(); ++i) delete records.GetAt(i);
            break;
        }
        case 10: {
            KxOpFindSpec spec;
            if (KxOpBridgeSetFindSpec(nullptr, json, &spec)) KxOpBridgeGetFindSpec(nullptr, &spec, &out);
            break;
        }
        case 11: {
            KxOpRedlineList redlines;
            if (KxOpBridgeSetRedlines(nullptr, json, &redlines))
                KxOpBridgeGetRedlines(nullptr, &redlines, &out);
            break;
        }
        case 12: {
            KxOpSelection selection;
            KxOpBridgeReadItemReferencesJson(kernel, json, &selection);
            KxOpBridgeGetItemReferencesJson(kernel, &selection, &out);
            break;
        }
        case 13: {
            KxOpBridgeTransform transform;
            if (KxOpBridgeSetTransform(nullptr, json, &transform))
                KxOpBridgeGetTransform(nullptr, &transform, &out);
            break;
        }
        case 14:
            // Each set is an undo step: the history is dropped again, so runs do not pile up.
            KxOpBridgeSetDocumentOptions(kernel, json);
            kernel->DiscardUndo();
            break;
        default:
            KxOpBridgeValidateJson(json);
            break;
    }
    return 0;
}
