// The plug-ins of the kernel's open tests and benchmark. Models are ".kxm" files of a few text lines,
//   kxmodel
//   units <linear unit code>
//   objects <count>
// each making one scene of a group "Model" with that many named object groups; anything else in
// the file is damage (128), and every read is counted. File sets are ".kxs" files of one model
// path a line, whose first line "damaged" fails the read of their properties (128). The engine
// symbols bind to the loading program.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "formats/scenes/scene.h"
#include "formats/scenes/scene_plugin.h"
#include "formats/scenes/scene_set.h"
#include "formats/scenes/scene_set_plugin.h"
#include "kernel/file_info.h"
#include "runtime/string.h"
#include "runtime/vector.h"
#include "scene/group.h"
#include "scene/partition.h"

extern "C" {
// Reads of the plug-in, successful or not.
__attribute__((visibility("default"))) int kx_test_model_loads = 0;
}

namespace {

constexpr uint32_t kDamaged = 128;
constexpr uint32_t kCannotOpen = 64;
constexpr int32_t kMaxObjects = 1000000;

std::string Narrow(const char16_t* path) {
    KxUString8 name;
    KxUString8::FromWideUtf8(path, &name, false);
    return name.GetData() ? name.GetData() : "";
}

class TestModelPlugin : public KxOpScenePlugin {
public:
    TestModelPlugin() : KxOpScenePlugin(ePLUGIN_SCENE, eCAP_LOAD, "kxtest_model", 1) {}
    int32_t IsAvailable() override { return 1; }
    int32_t CanLoad() override { return 1; }
    int32_t IsNative() override { return 1; }
    void GetFormatName(KxUString* out, int32_t) override { out->Assign(u"Test model"); }
    void GetExtension(KxUString* out) override { out->Assign(u".kxm"); }

    uint32_t ReadScene(KxOpScene* scene, const char16_t* path, KxOpProgress*) override {
        ++kx_test_model_loads;
        KxUString file, sheet;
        SplitRequestPath(path, &file, &sheet);
        FILE* in = std::fopen(Narrow(file.GetData()).c_str(), "r");
        if (!in) return kCannotOpen;
        char header[16] = {};
        int units = -1, objects = -1;
        const bool read = std::fscanf(in, "%15s units %d objects %d", header, &units, &objects) == 3;
        int trailing = std::fgetc(in);
        while (trailing == '\n' || trailing == ' ') trailing = std::fgetc(in);
        std::fclose(in);
        if (!read || std::strcmp(header, "kxmodel") != 0 || units < 0 || objects < 0 ||
            objects > kMaxObjects || trailing != EOF)
            return kDamaged;
        auto* partition = new KxOaPartition(KxOaPartition::GetDefaultKind());
        partition->SetLinearUnit(uint32_t(units));
        auto* model = new KxOaExGroup;
        model->SetUserName(u"Model");
        for (int i = 0; i < objects; ++i) {
            auto* object = new KxOaExGroup;
            KxUString label;
            label.Format(u"Object %d", i);
            object->SetUserName(label.GetData());
            model->AddChild(object);
        }
        partition->AddChild(model);
        scene->SetPartition(partition);
        return 0;
    }
};

class TestSetPlugin : public KxOpSceneSetPlugin {
public:
    TestSetPlugin() : KxOpSceneSetPlugin(ePLUGIN_SET, eCAP_LOAD | eCAP_LOAD_FILE_INFO, "kxtest_set", 1) {}
    int32_t IsAvailable() override { return 1; }
    int32_t CanLoad() override { return 1; }
    void GetFormatName(KxUString* out, int32_t) override { out->Assign(u"Test set"); }
    void GetExtension(KxUString* out) override { out->Assign(u".kxs"); }
    uint32_t ReadFileInfo(KxOpFileInfo* info, KxOpElementList*, const char16_t* path,
                          KxOpProgress*) override {
        KxUString file, sheet;
        SplitRequestPath(path, &file, &sheet);
        std::ifstream in(Narrow(file.GetData()));
        std::string first;
        if (!in) return kCannotOpen;
        if (std::getline(in, first) && first == "damaged") return kDamaged;
        info->AddSheet(file.GetData(), false, nullptr);
        return 0;
    }
    uint32_t ReadSceneSet(const char16_t* path, KxOpSceneSet* set, void** reader, KxOpProgress*) override {
        *reader = nullptr;
        KxUString file, sheet;
        SplitRequestPath(path, &file, &sheet);
        std::ifstream in(Narrow(file.GetData()));
        if (!in) return kCannotOpen;
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line == "damaged") continue;
            KxUString wide;
            KxUString::FromUtf8(line.data(), int32_t(line.size()), &wide);
            auto* reference = new KxOpSceneRef;
            reference->path.Assign(wide.GetData());
            set->references.PushBack(reference);
        }
        return 0;
    }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) void* quenlith_plugin_entry(KxUVoidPtrVector* out) {
    out->PushBack(static_cast<KxOpPlugin*>(new TestModelPlugin));
    out->PushBack(static_cast<KxOpPlugin*>(new TestSetPlugin));
    return nullptr;
}
