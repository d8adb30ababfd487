// The document plug-in's reader over file bytes: the input is written to a file of a private
// folder and read into a native scene twice, once with its geometry paged and once read at once;
// every reference then pages its geometry in. The first byte picks whether the request names
// sheet "S".
#include <memory>

#include "formats/scenes/scene_zav.h"
#include "formats/scenes/zor_plugin.h"
#include "fuzz/fuzz_native_files.h"
#include "scene/core_shape.h"
#include "scene/partition.h"
#include "viewer/visitor.h"

namespace {

class PageEverything : public KxOcVisitor {
public:
    void VisitShape(KxOcShape* shape) override {
        if (KxOglGeomRef* reference = static_cast<KxOaCoreShape*>(shape)->geometryRef)
            reference->GetGeometry(0);
    }
};

void ReadInto(KxOpZorPlugin& plugin, const char16_t* request, bool paged) {
    KxOpSceneZav scene;
    scene.SetPagedReading(paged);
    if (!KxOpIsLoadSuccess(plugin.ReadScene(&scene, request, nullptr))) return;
    KxOaPartition* partition = scene.GetPartition();
    if (!partition || !partition->GetHierarchy()) return;
    PageEverything visitor;
    partition->GetHierarchy()->Accept(&visitor, 0, nullptr);
}

void ReadInput(const uint8_t* data, size_t size) {
    static char folder[] = "/tmp/kx_fuzz_zor_XXXXXX";
    KxUString request;
    if (!KxFuzzWriteInput(KxFuzzInputFile(folder, "input.zor"), data, size, u"S", &request)) return;
    std::unique_ptr<KxOpPlugin> plugin(KxOpZorPlugin::CreateBuiltIn());
    auto& zor = static_cast<KxOpZorPlugin&>(*plugin);
    ReadInto(zor, request.GetData(), true);
    ReadInto(zor, request.GetData(), false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    KxFuzzNativeFormats formats;
    ReadInput(data, size);
    return 0;
}
