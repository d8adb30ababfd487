// The file-set plug-in's reader over file bytes: the input is written to a file of a private
// folder and read as a set (a container, or a legacy object-stream set when it is none), then the
// set's path map and elements against a small model. The first byte picks whether the request
// names sheet "Set".
#include <cstdlib>
#include <memory>

#include "formats/scenes/scene_set.h"
#include "formats/scenes/scene_zav.h"
#include "formats/scenes/vav_plugin.h"
#include "formats/scenes/vav_testing.h"
#include "fuzz/fuzz_native_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static char folder[] = "/tmp/kx_fuzz_vav_XXXXXX";
    KxFuzzSetUp();
    KxFuzzNativeFormats formats;
    vav_testing::Classes links;
    KxUString request;
    if (!KxFuzzWriteInput(KxFuzzInputFile(folder, "input.vav"), data, size, u"Set", &request)) return 0;
    KxOpSceneZav model;
    zor_testing::FillScene(&model, {});
    std::unique_ptr<KxOpPlugin> plugin(KxOpVavPlugin::CreateBuiltIn());
    auto& vav = static_cast<KxOpVavPlugin&>(*plugin);
    KxOpSceneSet set;
    void* reader = nullptr;
    const uint32_t result = vav.ReadSceneSet(request.GetData(), &set, &reader, nullptr);
    // A reader comes only with a success.
    if (reader && !KxOpIsLoadSuccess(result)) std::abort();
    vav.ReadSceneSetElements(reader, &set, model.GetPartition(), nullptr);
    set.Clear();
    return 0;
}
