// The plug-ins of the kernel's open tests and benchmark. Models are ".kxm" files of a few text lines,
//   kxmodel
//   units <linear unit code>
//   objects <count>
// each making one scene of a group "Model" with that many named object groups; anything else in
// the file is damage (128), and every read is counted. The same models as ".kxc" files are read by
// a plug-in with no scene loader of its own, whose scenes are converted and cached, its reads
// counted apart; their partitions hold a GUID store of one GUID. File sets are ".kxs" files of one model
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
#include "scene/guid_store.h"
#include "scene/partition.h"

extern "C" {
// Reads of the plug-ins, successful or not.
__attribute__((visibility("default"))) int kx_test_model_loads = 0;
__attribute__((visibility("default"))) int kx_test_cached_loads = 0;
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

struct ModelFormat {
    const char* name;
    const char16_t* formatName;
    const char16_t* extension;
    bool native;  // loads its scenes itself, else through the converting scene loader
    int* loads;
};

// The one GUID of every converted model.
KxUGuid CachedGuid() {
    KxUGuid guid;
    guid.Data1 = 0x6b787463;
    guid.Data4[7] = 8;
    return guid;
}

constexpr ModelFormat kModel{"kxtest_model", u"Test model", u".kxm", true, &kx_test_model_loads};
constexpr ModelFormat kCached{"kxtest_cached", u"Test cached model", u".kxc", false, &kx_test_cached_loads};

class TestModelPlugin : public KxOpScenePlugin {
public:
    explicit TestModelPlugin(const ModelFormat& format)
        : KxOpScenePlugin(ePLUGIN_SCENE, eCAP_LOAD, format.name, 1), m_format(format) {}
    int32_t IsAvailable() override { return 1; }
    int32_t CanLoad() override { return 1; }
    int32_t IsNative() override { return m_format.native ? 1 : 0; }
    void GetFormatName(KxUString* out, int32_t) override { out->Assign(m_format.formatName); }
    void GetExtension(KxUString* out) override { out->Assign(m_format.extension); }

    uint32_t ReadScene(KxOpScene* scene, const char16_t* path, KxOpProgress*) override {
        ++*m_format.loads;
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
        // Converted models keep their GUIDs in their caches.
        if (!m_format.native) {
            auto* store = new KxOaGuidStore;
            store->Add(CachedGuid());
            partition->SetGuidStore(store);
        }
        scene->SetPartition(partition);
        return 0;
    }

private:
    ModelFormat m_format;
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
    out->PushBack(static_cast<KxOpPlugin*>(new TestModelPlugin(kModel)));
    out->PushBack(static_cast<KxOpPlugin*>(new TestModelPlugin(kCached)));
    out->PushBack(static_cast<KxOpPlugin*>(new TestSetPlugin));
    return nullptr;
}
