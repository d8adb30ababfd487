#pragma once
#include <cstdint>

#include "formats/native/file_resolver.h"
#include "formats/scenes/scene_plugin.h"
#include "runtime/string.h"

class KxOaExPublishAttribute;
class KxOpSceneZav;
class KxOpZavWriteChunkStream;
class KxUChunkFile;

// The files one save embeds, each under a chunk name of its own, with the publish information
// of that save. Entries go with the table.
class KX_API KxOpZorEmbed {
public:
    // The publish information is counted; null for a save that publishes nothing.
    KxOpZorEmbed(KxOpKernel* document, KxOaExPublishAttribute* publish);
    ~KxOpZorEmbed();
    KxOpZorEmbed(const KxOpZorEmbed&) = delete;
    KxOpZorEmbed& operator=(const KxOpZorEmbed&) = delete;

    KxOpKernel* document;
    KxOpFileEmbedRegistry registry;  // path -> chunk name, and the names in use
    KxOaExPublishAttribute* publish;
    KxOpZavWriteChunkStream* stream = nullptr;  // where new file chunks go, while files are embedded
};

// The two name texts of a native plug-in: those of "kxodp_res_" + the key numbers, looked up
// once (empty when there is none).
class KX_API KxOpNativeNames {
public:
    KxOpNativeNames(uint32_t firstKey, uint32_t secondKey);
    // 0 the first, 1 the second; out stays as it is for any other.
    void Get(KxUString* out, int32_t which) const;

private:
    KxUString m_second;
    KxUString m_first;
};

// The built-in plug-in of native documents (.zor, and the program's own .vqd): makes document
// scenes, reads a document into one (or a legacy scene archive that is no chunk container), reads
// a document's sheet list. "kxfile" is the registry's document plug-in; "temp_zor" instances write
// older versions and cannot load. With a chunk file set, every read uses it, from the position it
// had when it was set. Results are load codes.
class KX_API KxOpZorPlugin : public KxOpScenePlugin {
public:
    // Component "KxOpZorPlugin": the scene and scene-set plug-ins, the document and file-set streams,
    // page-out and URL modules; installs the "kxfile" and "kxfileset" creators among the registry's
    // built-in plug-ins.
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
    // The writer of one document (a KxOpZorWriteChunkStreamHelper): refused (3) without the save
    // capability, and below version 220 unless the file info holds exactly one model sheet.
    int32_t OpenWriter(KxOpFileInfo* fileInfo, KxOpElementList* elements, const char16_t* path,
                       KxOpKernel* document, void** writer, KxOpProgress* progress) override;
    int32_t WriteScene(void* writer, KxOpScene* scene, const char16_t* sheetId,
                       KxOpProgress* progress) override;
    int32_t CloseWriter(void* writer, int32_t result, const char16_t* path, KxOpProgress* progress) override;

    // The next save carries the embed table's publish information and writes a copy: the open
    // scene stays bound to its old file. Null ends publishing. The table is not owned.
    void SetPublishing(KxOpZorEmbed* embed);
    KxOpZorEmbed* GetEmbedTable() const { return m_embed; }
    // Whether the writer kept the scene it wrote last, to be switched to the saved file.
    static bool WriterKeepsScene(const void* writer);
    // The chunk name of an embedded file in out; a file new to the table gets a file-contents chunk
    // in the table's stream: raw when plain, else through the stream's filters and, for a
    // password publication, enciphered under the password. False when the file was known already.
    static bool AddEmbeddedFile(KxOpZorEmbed* context, const char16_t* path, bool plain,
                                KxUString8* chunkName);

    // Not owned; its position is taken now and restored before every read.
    void SetChunkFile(KxUChunkFile* chunkFile);
    KxUChunkFile* GetChunkFile() const { return m_chunkFile; }
    int32_t GetFormatVersion() const { return m_formatVersion; }

    // The file-info level of a native file (a document or a file set), from the chunk file when one
    // is given (at position), else through the URL layer: a load result.
    static uint32_t ReadNativeFileInfo(KxUChunkFile* chunkFile, int64_t position, KxOpFileInfo* fileInfo,
                                       KxOpElementList* elements, const char16_t* path,
                                       KxOpProgress* progress);
    // Whether the file info holds exactly one sheet, a model: all the versions without a file
    // level can write.
    static bool HoldsOneModel(const KxOpFileInfo* fileInfo);
    // The file info and elements of the document at path, read through the URL layer (never a
    // chunk file set on a plug-in).
    static uint32_t ReadFileInfoOfFile(KxOpFileInfo* fileInfo, KxOpElementList* elements,
                                       const char16_t* path, KxOpProgress* progress);

    static bool IsDocumentPlugin(const KxOpPlugin* plugin);
    static bool IsCachePlugin(const KxOpPlugin* plugin);

private:
    // A scene archive that is no chunk container; version receives the archive's format version.
    uint32_t ReadLegacy(KxOpSceneZav* scene, const char16_t* path, KxOpProgress* progress, int32_t* version);

    int64_t m_chunkFilePosition = 0;
    KxOpZorEmbed* m_embed = nullptr;
    int32_t m_publishing = 0;
    int32_t m_formatVersion;
    KxUChunkFile* m_chunkFile = nullptr;
    KxOpNativeNames m_names;
};
