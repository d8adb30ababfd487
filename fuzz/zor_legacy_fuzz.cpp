// The document plug-in's reader of legacy documents: the input is written to a file of a private
// folder and read into a native scene, which reads a file that is no chunk container as a scene
// archive followed by its records.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "formats/scenes/scene.h"
#include "formats/scenes/scene_zav.h"
#include "formats/scenes/zor_plugin.h"
#include "fuzz/fuzz_setup.h"
#include "runtime/sys_file.h"
#include "scene/archive.h"
#include "scene/partition.h"

namespace {

std::string g_input;

void SetUp() {
    static const bool done = [] {
        KxFuzzSetUp();
        static char folder[] = "/tmp/kx_fuzz_legacy_XXXXXX";
        if (mkdtemp(folder)) g_input = std::string(folder) + "/legacy.zor";
        return true;
    }();
    (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetUp();
    FILE* file = std::fopen(g_input.c_str(), "wb");
    if (!file) return 0;
    const bool written = std::fwrite(data, 1, size, file) == size;
    if (std::fclose(file) != 0 || !written) return 0;
    KxOpZorPlugin::Init();
    KxOaArchive::Initialise();
    KxOaPartition::Initialise();
    KxOpSceneProps::Init();
    {
        std::unique_ptr<KxOpPlugin> plugin(KxOpZorPlugin::CreateBuiltIn());
        KxUString path;
        KxUString::FromUtf8(g_input.c_str(), -1, &path);
        KxOpSceneZav scene;
        static_cast<KxOpZorPlugin&>(*plugin).ReadScene(&scene, path.GetData(), nullptr);
    }
    KxOpSceneProps::Term();
    KxOaPartition::Terminate();
    KxOaArchive::Terminate();
    KxOpZorPlugin::Term();
    return 0;
}
