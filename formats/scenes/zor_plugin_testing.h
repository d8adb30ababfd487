#pragma once
// Whole documents as the document plug-in reads them, for its tests, the fuzz seeds and the
// benchmark: the fixture's document chunks with the sheet prefix "S" and a test element, then
// from version 220 the file level with the model sheet "S", active (and a second sheet when the
// layout names one); legacy scene archives of
// a partition and records.
// The plug-in fixture: the option groups, the registry with its built-in plug-ins, the element
// classes of the element-layer tests and the document chunks' components over a temporary folder
// that is also the default folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "formats/native/zav_chunks.h"
#include "formats/native/zav_stream_testing.h"
#include "formats/native/zor_read_stream.h"
#include "formats/native/zor_testing.h"
#include "formats/plugins/plugin_registry.h"
#include "formats/scenes/legacy_views_testing.h"
#include "formats/scenes/scene.h"
#include "formats/scenes/scene_zav.h"
#include "formats/scenes/sheet_info.h"
#include "formats/scenes/zor_plugin.h"
#include "kernel/file_database_element.h"
#include "kernel/file_info.h"
#include "kernel/geom_index_table.h"
#include "kernel/global_props_testing.h"
#include "runtime/name.h"
#include "runtime/option_set.h"
#include "runtime/string.h"
#include "runtime/sys_file.h"
#include "scene/archive.h"
#include "storage/chunk_file.h"
#include "storage/stream_file.h"
#include "testing/temp_dir.h"

namespace zor_plugin_testing {

using Change = std::function<void(KxOpZavWriteChunkStream&)>;

// What a test adds to the scene before it is written: elements of its table, for one.
using SceneFill = std::function<void(KxOpSceneZav&)>;

// The document at path, after leading bytes of "x" (a program the document is appended to);
// change may add or alter chunks after the document's own, fill the scene before it is written.
// False when the writer failed.
inline bool WriteDocumentFile(const std::string& path, const zor_testing::Model& model,
                              const zor_testing::Layout& layout, const Change& change = nullptr,
                              size_t leading = 0, const SceneFill& fill = nullptr) {
    KxOpSceneZav scene;
    zor_testing::FillScene(&scene, model);
    if (fill) fill(scene);
    // Without the element-layer tests' classes (a program's engine), no test element goes in.
    if (zav_testing::g_documentClass) {
        auto* element = static_cast<zav_testing::ZavElement*>(
            KxOpElementTable::GetOrCreate(&scene.elements, zav_testing::g_documentClass->index));
        element->number = 7;
        element->label.Assign(u"door");
    }
    // The references written name their pages in the save's page file.
    KxOpGeomIndexTable table;
    if (layout.geometry) {
        scene.writeState = &table;
        scene.SetWritePageFile(new KxOpGeomChunkPageFile(nullptr, 0));
    }
    FILE* file = std::fopen(path.c_str(), "wb+");
    if (!file) return false;
    if (leading) std::fwrite(std::string(leading, 'x').data(), 1, leading, file);
    bool ok = false;
    {
        KxUChunkFileHandle handle(file);
        KxOpZavWriteChunkStream out(&handle, KxOpElementRWContext::ePurposeDocument, scene.GetPartition());
        ok = out.SetDocumentVersion(layout.version);
        out.SetCompression(true);
        zor_testing::AddDocumentChunks(out, &scene, layout);
        if (change) change(out);
        KxOpFileInfo info;
        if (layout.version >= KxOpZavStream::eFileInfoLevelFrom) {
            KxUString widePath;
            KxUString::FromUtf8(path.c_str(), -1, &widePath);
            KxOpSheetInfo* sheet = info.AddSheet(widePath.GetData(), layout.plotSheet, u"S");
            sheet->id.Assign(u"S");
            sheet->sourcePath.Assign(nullptr);
            if (layout.otherSheet) {
                KxOpSheetInfo* other = info.AddSheet(widePath.GetData(), false, layout.otherSheet);
                other->id.Assign(layout.otherSheet);
                other->sourcePath.Assign(nullptr);
                KxUGuid guid;
                guid.FromName(info.fileGuid, 2);
                other->SetGuid(guid);
            }
            info.activeSheetId.Assign(u"S");
            KxOpZavStream::WriteFileInfoChunks(out, &info, nullptr, false);
        }
        ok = ok && out.Open() && out.WriteChunks(nullptr) && out.Close();
        KxOaStreamContext::SetPartition(&out.GetArchive().GetSceneContext(), nullptr);
        out.GetArchive().GetGraphicsContext().SetPageFile(nullptr);
    }
    scene.writeState = nullptr;
    return std::fclose(file) == 0 && ok;
}

// The chunks of a protected document that the open password enciphers: the partition's and the
// embedded files', keyed with the password (and its terminating zero when terminated).
inline Change KeyProtectedChunks(const char* password, bool terminated) {
    return [password, terminated](KxOpZavWriteChunkStream& out) {
        const size_t length = std::strlen(KxOpZorChunkNames::kPartition);
        for (int32_t i = 0; i < out.GetChunkCount(); ++i) {
            KxUChunk* chunk = out.sink.chunks[i];
            const char* name = chunk->name.GetData();
            const size_t size = std::strlen(name);
            const bool partition =
                size >= length && std::strcmp(name + size - length, KxOpZorChunkNames::kPartition) == 0;
            if (!partition && std::strncmp(name, "zor:", 4) != 0) continue;
            chunk->keyText.Assign(password);
            chunk->keyEncoding = terminated ? 1 : 0;
        }
    };
}

// A scene archive of the oldest documents at path: the fixture's partition of the model, then what
// records writes. False when the archive failed.
inline bool WriteLegacyFile(const std::string& path, const std::function<void(KxUWriteStream&)>& records,
                            const zor_testing::Model& model = {}) {
    KxOpZorDocumentScene scene("kxodpscene");
    zor_testing::FillScene(&scene, model);
    KxUString widePath;
    KxUString::FromUtf8(path.c_str(), -1, &widePath);
    KxUStreamFile file(widePath.GetData());
    KxOaArchive archive(&file, nullptr, nullptr);
    if (!archive.BeginWrite(0) || !archive.WritePartition(scene.GetPartition())) return false;
    records(archive.GetWriteStream());
    return archive.EndWrite();
}

using legacy_views_testing::LegacyViewValue;
using legacy_views_testing::WriteLegacyViews;

// Archives whose compressed bytes at the place of an old container's version number (byte 48)
// read as one: a known container version (1 to 8) or a newer one. Take tells whether the file's
// bytes are a kind not met yet, and notes it.
struct ContainerLookAlikes {
    bool known = false;
    bool newer = false;

    bool Done() const { return known && newer; }
    bool Take(const std::string& bytes, int32_t* version) {
        int32_t value = 0;
        int32_t digits = 0;
        for (size_t at = 48; at < 52 && at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9';
             ++at, ++digits)
            value = value * 10 + (bytes[at] - '0');
        if (digits == 0 || value < 1 || (value <= 8 ? known : newer)) return false;
        (value <= 8 ? known : newer) = true;
        *version = value;
        return true;
    }
};

inline std::u16string Wide(const std::string& text) {
    KxUString wide;
    KxUString::FromUtf8(text.c_str(), -1, &wide);
    return wide.GetData() ? std::u16string(wide.GetData()) : std::u16string();
}

// The chunks of a container file by name: their stored bytes.
inline std::map<std::string, std::string> ChunkBodies(const std::string& path) {
    std::map<std::string, std::string> bodies;
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return bodies;
    {
        KxUChunkFileHandle handle(file);
        KxOpZorReadChunkStream chunks(u"", &handle, nullptr);
        if (chunks.Open()) {
            for (int32_t i = 0; i < chunks.GetChunkCount(); ++i) {
                const KxUReadChunk* chunk = chunks.GetChunk(i);
                if (chunk->offset + chunk->size <= bytes.size())
                    bodies[chunk->name.GetData()] = bytes.substr(size_t(chunk->offset), size_t(chunk->size));
            }
        }
    }
    std::fclose(file);
    return bodies;
}

// The option groups, the registry with its built-in plug-ins and the element classes of the
// element-layer tests, up for the holder's lifetime; names and the document chunks' components
// are the caller's. A folder given is the default folder meanwhile. Without fileSets the registry
// is left with no file-set plug-in.
class Plugins {
public:
    explicit Plugins(const std::string& folder = std::string(), bool fileSets = true)
        : m_folder(!folder.empty()) {
        KxUOption::Init();
        if (m_folder) KxUSysFile::SetDefaultDirectory(Wide(folder).c_str());
        KxOaArchive::Initialise();
        KxOpPluginRegistry::Init();
        KxOpFileInfoElement::Init();
        KxOpFileDatabaseElement::Init();
        KxOpSceneProps::Init();
        m_classes = std::make_unique<zav_testing::Classes>();
        // The document module installs its creators again when the registry next starts.
        if (!fileSets) KxOpPluginRegistry::SetBuiltInCreator(KxOpPluginRegistry::eFileSet, nullptr);
        KxOpPluginRegistry::CreateBuiltInPlugins();
        plugin = static_cast<KxOpZorPlugin*>(KxOpPluginRegistry::FindFilePlugin(u"m.zor", 1));
    }
    ~Plugins() {
        m_classes.reset();
        KxOpSceneProps::Term();
        KxOpFileDatabaseElement::Term();
        KxOpFileInfoElement::Term();
        while (KxOpPluginRegistry::IsInitialised()) KxOpPluginRegistry::Term();
        KxOaArchive::Terminate();
        if (m_folder) KxUSysFile::SetDefaultDirectory(nullptr);
        KxUOption::Term();
    }
    Plugins(const Plugins&) = delete;
    Plugins& operator=(const Plugins&) = delete;

    KxOpZorPlugin* plugin = nullptr;  // "kxfile"

private:
    bool m_folder;
    std::unique_ptr<zav_testing::Classes> m_classes;
};

class PluginFixture : public global_props_testing::GlobalPropsTest {
protected:
    void SetUp() override {
        GlobalPropsTest::SetUp();
        m_plugins = std::make_unique<Plugins>(m_temp.Path(), m_fileSets);
        m_plugin = m_plugins->plugin;
    }
    void TearDown() override {
        m_plugins.reset();
        GlobalPropsTest::TearDown();
    }

    KxTestTempDir m_temp;
    zor_testing::Components m_components;
    std::unique_ptr<Plugins> m_plugins;
    KxOpZorPlugin* m_plugin = nullptr;
    bool m_fileSets = true;  // set before SetUp
};

// A file info of model sheets "S1", "S2", ... of path; the first is active.
inline void Sheets(KxOpFileInfo* info, const std::string& path, int32_t count) {
    for (int32_t i = 1; i <= count; ++i) {
        KxUString id;
        id.Format(u"S%d", i);
        KxOpSheetInfo* sheet = info->AddSheet(Wide(path).c_str(), false, id.GetData());
        sheet->id.Assign(id.GetData());
        sheet->sourcePath.Assign(nullptr);
    }
    info->activeSheetId.Assign(u"S1");
}

// The document plug-in with what it and the document chunks need (names, the chunks' components
// and the plug-ins, the element-layer tests' classes among them), up for the holder's lifetime; with
// a folder, that is the default folder meanwhile. The document benchmarks and the program's tests
// write their documents under it.
class DocumentEngine {
public:
    explicit DocumentEngine(const std::string& folder = std::string()) : m_plugins(folder) {
        plugin = m_plugins.plugin;
    }

    KxOpZorPlugin* plugin = nullptr;

private:
    // Started in this order, ended in the reverse.
    struct Names {
        Names() {
            KxUString::Init();
            KxUName::Init();
        }
        ~Names() {
            KxUName::Term();
            KxUString::Term();
        }
    };
    Names m_names;
    zor_testing::Components m_components;
    Plugins m_plugins;
};

// The document of the document benchmarks at path: geometries nodes, node i showing strip-set
// geometry i, in the document's write order with its file level. False when the writer failed.
inline bool WriteGeometriesDocument(const std::string& path, int32_t geometries) {
    zor_testing::Model model;
    model.nodes = geometries;
    model.geometries = geometries;
    model.statistics = u"Benchmark document";
    return WriteDocumentFile(path, model, {});
}

// BeginSave, one SaveScene per sheet, EndSave; the results of each step in order (the later
// steps run only after successes, as the kernel does).
inline std::vector<int32_t> Save(KxOpZorPlugin* plugin, const std::vector<KxOpSceneZav*>& scenes,
                                 const std::string& path, KxOpFileInfo* info,
                                 KxOpProgress* progress = nullptr, KxOpElementList* files = nullptr) {
    std::vector<int32_t> results;
    void* writer = nullptr;
    const std::u16string target = Wide(path);
    results.push_back(plugin->BeginSave(info, files, target.c_str(), nullptr, &writer, progress));
    if (results.back() != 0) return results;
    int32_t last = 0;
    for (size_t i = 0; i < scenes.size() && last == 0; ++i) {
        KxUString id;
        id.Format(u"S%d", int32_t(i + 1));
        last = plugin->SaveScene(writer, scenes[i], id.GetData(), progress);
        results.push_back(last);
    }
    results.push_back(plugin->EndSave(writer, last, target.c_str(), progress));
    return results;
}

}  // namespace zor_plugin_testing
