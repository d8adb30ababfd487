// The whole open over file bytes: the input is written to a file of a private folder and opened
// through the document kernel, which resets the document, reads the file's properties, loads the
// model, assembles the scene and reports what failed. The file is opened twice, so that a fault
// left behind by a partial load shows in the reset of the next open, and the kernel then goes. The
// first byte picks whether the path names sheet "S".
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "formats/native/zor_testing.h"
#include "formats/plugins/plugin_registry.h"
#include "formats/scenes/zor_plugin.h"
#include "fuzz/fuzz_setup.h"
#include "kernel/kernel.h"
#include "kernel/kernel_module.h"
#include "kernel/progress.h"
#include "runtime/resource.h"
#include "runtime/sys_file.h"

namespace {

std::string g_input;

void SetUp() {
    static const bool done = [] {
        KxFuzzSetUp();
        static char folder[] = "/tmp/kx_fuzz_open_XXXXXX";
        if (mkdtemp(folder)) {
            KxUString wide;
            KxUString::FromUtf8(folder, -1, &wide);
            KxUSysFile::SetDefaultDirectory(wide.GetData());
            g_input = std::string(folder) + "/input.zor";
        }
        KxUResource::Init();
        KxOpKernelModule::RegisterDefaultTexts();
        KxOpKernel::Init();
        KxOpZorPlugin::Init();
        static zor_testing::Components components;
        KxOpPluginRegistry::CreateBuiltInPlugins();
        // The engine's allocator hides the registry's list from the leak checker, and the set-up is
        // never torn down: the plug-ins go at exit, while everything they use is still up.
        std::atexit([] { KxOpPluginRegistry::UnloadAll(); });
        return true;
    }();
    (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetUp();
    if (g_input.empty()) return 0;
    KxFuzzInput input(data, size);
    const bool sheet = input.Byte() & 1;
    FILE* file = std::fopen(g_input.c_str(), "wb");
    if (!file) return 0;
    const bool written = std::fwrite(input.Rest(), 1, input.RestSize(), file) == input.RestSize();
    if (std::fclose(file) != 0 || !written) return 0;
    KxUString path;
    KxUString::FromUtf8(g_input.c_str(), -1, &path);
    if (sheet) path.Append(u"\nS");
    KxOpDummyProgress progress;
    KxOpKernel kernel(nullptr);
    for (int32_t pass = 0; pass < 2; ++pass) {
        const uint32_t result = kernel.Open(path.GetData(), &progress);
        // A failed open leaves nothing of the file behind.
        if ((result & KxOpKernel::eResultFailureMask) != 0 && kernel.GetModelCount() != 0) std::abort();
    }
    return 0;
}
