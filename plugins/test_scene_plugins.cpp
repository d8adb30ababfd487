// Scene plug-in libraries for the delayed-loading tests: one scene plug-in named KX_SCENE_NAME with
// the capability bits KX_SCENE_BITS, extension ".enu" and version 3. It accepts every path with the
// extension except those naming "refuse", reads a request by noting its path (64 for an empty file
// path) and notes the kernel it was attached to. The engine symbols bind to the loading program.
#include <string>

#include "formats/scenes/scene_plugin.h"
#include "runtime/string.h"
#include "runtime/vector.h"

extern "C" {
// How often the entry function ran, the last kernel attached and the last request read.
__attribute__((visibility("default"))) int kx_test_scene_entries = 0;
__attribute__((visibility("default"))) void* kx_test_scene_kernel = nullptr;
__attribute__((visibility("default"))) char16_t kx_test_scene_request[256] = {};
}

namespace {

bool Contains(const char16_t* text, const char16_t* part) {
    const size_t n = std::char_traits<char16_t>::length(part);
    for (; text && *text; ++text)
        if (std::char_traits<char16_t>::compare(text, part, n) == 0) return true;
    return false;
}

class TestScenePlugin : public KxOpScenePlugin {
public:
    TestScenePlugin() : KxOpScenePlugin(ePLUGIN_SCENE, KX_SCENE_BITS, KX_SCENE_NAME, 3) {}
    int32_t IsAvailable() override { return 1; }
    int32_t CanLoad() override { return 1; }
    void GetFormatName(KxUString* out, int32_t) override { out->Assign(u"Test scene"); }
    void GetExtension(KxUString* out) override { out->Assign(u".enu"); }
    int32_t IsFileAccepted(const char16_t* path) override {
        return KxOpScenePlugin::IsFileAccepted(path) && !Contains(path, u"refuse");
    }
    uint32_t ReadScene(KxOpScene*, const char16_t* path, KxOpProgress*) override {
        const size_t n = std::char_traits<char16_t>::length(path ? path : u"");
        const size_t kept = n < 255 ? n : 255;
        std::char_traits<char16_t>::copy(kx_test_scene_request, path ? path : u"", kept);
        kx_test_scene_request[kept] = 0;
        return path && path[0] && path[0] != u'\n' ? 0 : 64;
    }
    void AttachKernel(KxOpKernelEx* kernel) override { kx_test_scene_kernel = kernel; }
    void DetachKernel(KxOpKernelEx* kernel) override {
        if (kx_test_scene_kernel == kernel) kx_test_scene_kernel = nullptr;
    }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) void* quenlith_plugin_entry(KxUVoidPtrVector* out) {
    ++kx_test_scene_entries;
    out->PushBack(static_cast<KxOpPlugin*>(new TestScenePlugin));
    return nullptr;
}
