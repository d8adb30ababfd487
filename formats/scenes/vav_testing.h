#pragma once
// File sets for tests, harnesses and seeds: an element that names one occurrence of a model
// through the set's path map, a file set written through the file-set plug-in (any version, one
// or more sheets), a container of hand-made chunks, and the legacy object-stream sets as files.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "formats/native/zav_stream_testing.h"
#include "formats/plugins/plugin_registry.h"
#include "formats/scenes/scene_set.h"
#include "formats/scenes/scene_set_testing.h"
#include "formats/scenes/sheet_info.h"
#include "formats/scenes/vav_plugin.h"
#include "formats/scenes/vav_stream.h"
#include "kernel/element.h"
#include "kernel/element_context.h"
#include "kernel/file_info.h"
#include "kernel/model_action.h"
#include "scene/archive.h"
#include "storage/chunk_file.h"
#include "storage/stream_file.h"

namespace vav_testing {

inline KxOpElementClass* g_linkClass;

// Names one occurrence (or none) as a node reference of the stream's path table.
class LinkElement : public KxOpElement {
public:
    KxOpElementClass* GetElementClass() override { return g_linkClass; }
    KxOpElement* CreateNew() override { return new LinkElement; }
    void CopyFrom(const KxOpElement& other) override { link = static_cast<const LinkElement&>(other).link; }
    void Write(KxOpElementWriteContext& context, int32_t) override { context.WriteNodeRef(link); }
    void Read(KxOpElementReadContext& context, int32_t) override { link = context.ReadNodeRef(); }
    void ApplyModelAction(KxOpModelAction& action) override { action.AddLink(link); }

    KxOaInstanceLink* link = nullptr;  // not counted
};

inline KxOpElement* CreateLinkElement() {
    return new LinkElement;
}

// The link class, registered for the holder's lifetime (the element component stays up with it).
class Classes {
public:
    Classes() {
        KxOpElement::Init();
        g_linkClass = KxOpElementClass::Register("KxTestVavLinkElement", nullptr,
                                                 KxOpElementClass::eSavedInFileSets, CreateLinkElement, 0, 3);
    }
    ~Classes() {
        KxOpElementClass::Unregister(g_linkClass);
        g_linkClass = nullptr;
        KxOpElement::Term();
    }
    Classes(const Classes&) = delete;
    Classes& operator=(const Classes&) = delete;
};

inline std::u16string Wide(const std::string& text) {
    KxUString wide;
    KxUString::FromUtf8(text.c_str(), -1, &wide);
    return wide.GetData() ? std::u16string(wide.GetData()) : std::u16string();
}

// The three results of a save of the set through plugin at path, one sheet per id (a model
// each) against partition; the writer's later steps are skipped after a failure, with -1 in their
// place.
inline std::vector<int32_t> WriteSet(KxOpVavPlugin* plugin, const std::string& path, KxOpSceneSet* set,
                                     KxOaPartition* partition,
                                     const std::vector<const char16_t*>& sheets = {u"Set"}) {
    const std::u16string target = Wide(path);
    KxOpFileInfo info;
    for (const char16_t* id : sheets) {
        KxOpSheetInfo* sheet = info.AddSheet(target.c_str(), false, id);
        sheet->id.Assign(id);
    }
    info.activeSheetId.Assign(sheets.empty() ? nullptr : sheets[0]);
    void* writer = nullptr;
    std::vector<int32_t> results{plugin->OpenWriter(&info, set, target.c_str(), nullptr, &writer, nullptr)};
    if (results[0] != 0) return results;
    int32_t last = 0;
    for (const char16_t* id : sheets) {
        last = plugin->WriteSheet(writer, set, id, partition, nullptr);
        if (last != 0) break;
    }
    results.push_back(last);
    results.push_back(plugin->CloseWriter(writer, 0, target.c_str(), nullptr));
    return results;
}

// A file set at path referring to the model files in order, written through the registered
// file-set plug-in; the three results of the save.
inline std::vector<int32_t> WriteSetOfFiles(const std::string& path, const std::vector<std::string>& models) {
    KxOpSceneSet set;
    for (const std::string& model : models) {
        auto* reference = new KxOpSceneRef;
        reference->path.Assign(Wide(model).c_str());
        set.references.PushBack(reference);
    }
    auto* plugin = static_cast<KxOpVavPlugin*>(KxOpPluginRegistry::GetFileSetPlugin());
    std::vector<int32_t> results = WriteSet(plugin, path, &set, nullptr);
    set.Clear();
    return results;
}

// A file set at version 448 whose chunks are what add makes (hand-made ones through
// zav_testing::FreeChunk). False when the container failed.
inline bool WriteChunks(const std::string& path, const std::function<void(KxOpVavWriteChunkStream&)>& add,
                        int32_t version = KxOpVavPlugin::kBuiltInVersion) {
    FILE* file = std::fopen(path.c_str(), "wb+");
    if (!file) return false;
    bool ok = false;
    {
        KxUChunkFileHandle handle(file);
        KxOpVavWriteChunkStream out(&handle);
        ok = out.SetDocumentVersion(version);
        add(out);
        ok = ok && out.Open() && out.WriteChunks(nullptr) && out.Close();
    }
    return std::fclose(file) == 0 && ok;
}

// A legacy set: an object stream of what write puts in (scene_set_testing's writers), as a file;
// uncompressed unless asked (compressed, its byte 48 may be a digit, which the container reader
// takes for the version of the oldest containers).
inline bool WriteLegacyFile(const std::string& path, const std::function<void(KxUWriteStream&)>& write,
                            bool compressed = false) {
    const std::u16string wide = Wide(path);
    KxUStreamFile file(wide.c_str());
    KxOaArchive archive(&file, nullptr, nullptr);
    archive.SetCompressed(compressed);
    if (!archive.BeginWrite(0)) return false;
    write(archive.GetWriteStream());
    return archive.EndWrite();
}

}  // namespace vav_testing
