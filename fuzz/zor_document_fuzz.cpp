// The document plug-in's reader over file bytes: the input is written to a file of a private
// folder and read into a native scene twice, once with its geometry paged and once read at once;
// every reference then pages its geometry in. The first byte picks whether the request names
// sheet "S".
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "formats/native/zav_chunks.h"
#include "formats/native/zav_stream.h"
#include "formats/native/zav_stream_testing.h"
#include "formats/native/zor_testing.h"
#include "formats/scenes/scene.h"
#include "formats/scenes/scene_zav.h"
#include "formats/scenes/zor_plugin.h"
#include "fuzz/fuzz_setup.h"
#include "kernel/file_database_element.h"
#include "kernel/file_info.h"
#include "runtime/sys_file.h"
#include "scene/core_shape.h"
#include "scene/partition.h"
#include "viewer/visitor.h"

namespace {

std::string g_input;

void SetUp() {
    static const bool done = [] {
        KxFuzzSetUp();
        static char folder[] = "/tmp/kx_fuzz_zor_XXXXXX";
        if (mkdtemp(folder)) {
            KxUString wide;
            KxUString::FromUtf8(folder, -1, &wide);
            KxUSysFile::SetDefaultDirectory(wide.GetData());
            g_input = std::string(folder) + "/input.zor";
        }
        return true;
    }();
    (void)done;
}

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
    KxFuzzInput input(data, size);
    const bool sheet = input.Byte() & 1;
    FILE* file = std::fopen(g_input.c_str(), "wb");
    if (!file) return;
    const bool written = std::fwrite(input.Rest(), 1, input.RestSize(), file) == input.RestSize();
    if (std::fclose(file) != 0 || !written) return;
    KxUString request;
    KxUString::FromUtf8(g_input.c_str(), -1, &request);
    if (sheet) request.Append(u"\nS");
    std::unique_ptr<KxOpPlugin> plugin(KxOpZorPlugin::CreateBuiltIn());
    auto& zor = static_cast<KxOpZorPlugin&>(*plugin);
    ReadInto(zor, request.GetData(), true);
    ReadInto(zor, request.GetData(), false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetUp();
    KxOpZorPlugin::Init();
    KxOpFileInfoElement::Init();
    KxOpFileDatabaseElement::Init();
    KxOpSceneProps::Init();
    {
        zor_testing::Components components;
        zav_testing::Classes classes;
        ReadInput(data, size);
    }
    KxOpSceneProps::Term();
    KxOpFileDatabaseElement::Term();
    KxOpFileInfoElement::Term();
    KxOpZorPlugin::Term();
    return 0;
}
