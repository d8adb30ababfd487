#pragma once
#include <cstdint>

#include "formats/scenes/scene_plugin.h"
#include "runtime/string.h"

class KxOpSceneZav;
class KxUChunkFile;
class KxUReadStream;

// The built-in plug-in of native documents (.zor, and the program's own .vqd): makes document
// scenes, reads a document into one (or a legacy scene archive that is no chunk container), reads
// a document's sheet list. "kxfile" is the registry's document plug-in; "temp_zor" instances write
// older versions and cannot load. With a chunk file set, every read uses it, from the position it
// had when it was set. Results are load codes.
class KX_API KxOpZorPlugin : public KxOpScenePlugin {
public:
    // Component "KxOpZorPlugin": the scene and scene-set plug-ins, the document stream, page-out and
    // URL modules; installs the "kxfile" creator among the registry's built-in plug-ins.
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    static constexpr int32_t kBuiltInVersion = 448;

    // The name texts are those of "kxodp_res_" + the key numbers, looked up once.
    KxOpZorPlugin(const char* name, uint32_t firstNameKey, uint32_t secondNameKey, int32_t version);
    ~KxOpZorPlugin() override;
    // "kxfile", version 448.
    static KxOpPlugin* CreateBuiltIn();
    // "temp_zor": writes version (at most 449), never loads.
    static KxOpZorPlugin* CreateTemporary(int32_t version);

    int32_t IsAvailable() override { return 1; }
    int32_t CanLoad() override { return 1; }
    using KxOpPlugin::GetName;
    void GetName(KxUString8* out) override;  // empty
    void GetFormatName(KxUString* out, int32_t which) override;
    void GetExtension(KxUString* out) override;
    int32_t IsFileAccepted(const char16_t* path) override;
    KxOpElementClassSet* GetElementClasses(KxOpElementClassSet* out) override;
    uint32_t ReadFileInfo(KxOpFileInfo* fileInfo, KxOpElementList* elements, const char16_t* path,
                          KxOpProgress* progress) override;
    int32_t IsNative() override { return 1; }
    KxOpScene* CreateScene() override;
    uint32_t ReadScene(KxOpScene* scene, const char16_t* path, KxOpProgress* progress) override;
    int32_t CanWriteScene(KxOpScene* scene) override;

    // Not owned; its position is taken now and restored before every read.
    void SetChunkFile(KxUChunkFile* chunkFile);
    KxUChunkFile* GetChunkFile() const { return m_chunkFile; }
    int32_t GetFormatVersion() const { return m_formatVersion; }

    static bool IsDocumentPlugin(const KxOpPlugin* plugin);
    static bool IsCachePlugin(const KxOpPlugin* plugin);

    // One record of a legacy archive after its type word, shared with the legacy file-set reader:
    // false at the end of the records (stream error 16 for types from 999 on).
    static bool ReadLegacyRecord(KxUReadStream* stream, KxOpScene* scene, int32_t type);

private:
    // A scene archive that is no chunk container; version receives the archive's format version.
    uint32_t ReadLegacy(KxOpSceneZav* scene, const char16_t* path, KxOpProgress* progress, int32_t* version);

    int64_t m_chunkFilePosition = 0;
    int32_t m_formatVersion;
    KxUChunkFile* m_chunkFile = nullptr;
    KxUString m_secondName;
    KxUString m_firstName;
};
