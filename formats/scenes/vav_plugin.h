#pragma once
#include <cstdint>

#include "formats/scenes/scene_set_plugin.h"
#include "formats/scenes/zor_plugin.h"
#include "runtime/string.h"
#include "runtime/vector.h"

class KxOpSceneRef;
class KxUChunkFile;

// The built-in plug-in of file sets (.vav): a native file listing the models of a project, with
// the set's document elements and the path map they name objects through. ReadSceneSet reads
// the references (or a legacy object-stream set) and keeps the file open in a reader that
// ReadSceneSetElements always ends. Writing goes to a fresh "~" file beside the target that
// replaces it in one rename once everything is written: a failed save leaves the target as it was.
// "kxfileset" is the registry's file-set plug-in; "temp_zor" instances write older versions and
// cannot load. With a chunk file set, every read and write uses it, reads from the position it had
// when it was set.
class KX_API KxOpVavPlugin : public KxOpSceneSetPlugin {
public:
    static constexpr int32_t kBuiltInVersion = 448;

    // The name texts are those of "kxodp_res_" + the key numbers, looked up once.
    KxOpVavPlugin(const char* name, uint32_t firstNameKey, uint32_t secondNameKey, int32_t version);
    ~KxOpVavPlugin() override;
    // "kxfileset", version 448.
    static KxOpPlugin* CreateBuiltIn();
    // "temp_zor": writes version (at most 449), never loads.
    static KxOpVavPlugin* CreateTemporary(int32_t version);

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
    int32_t ReadsOwnElements() override { return 1; }
    // 0 or 0x10000 with the reader; 64 when the file cannot be had, 128 damaged, 512 newer. A file
    // that is no container is read as a legacy set, with no reader.
    uint32_t ReadSceneSet(const char16_t* path, KxOpSceneSet* sceneSet, void** reader,
                          KxOpProgress* progress) override;
    // 0 for a null reader; 128 without elements or when a chunk fails, 1024 when an element refuses
    // to finish its read. Ends the reader in every case.
    uint32_t ReadSceneSetElements(void* reader, KxOpElementList* elements, KxOaPartition* partition,
                                  KxOpProgress* progress) override;
    // elements must be a KxOpSceneSet. Refused (3) without the save capability, at version 220
    // and below unless the file info holds exactly one model sheet; 1 when the working file
    // cannot be made beside the target (a target that may not be written makes none).
    int32_t OpenWriter(KxOpFileInfo* fileInfo, KxOpElementList* elements, const char16_t* path,
                       KxOpKernel* document, void** writer, KxOpProgress* progress) override;
    // The set, its path map and the elements of one sheet against partition: 0, 2 write error,
    // 3 refused, 5 cancelled.
    int32_t WriteSheet(void* writer, KxOpElementList* elements, const char16_t* sheetId,
                       KxOaPartition* partition, KxOpProgress* progress) override;
    // The file level, then the target replaced by the working file on success (1 when that
    // fails); on failure the working file goes. Ends the writer in every case.
    int32_t CloseWriter(void* writer, int32_t result, const char16_t* path, KxOpProgress* progress) override;

    // Not owned; its position is taken now and restored before every read.
    void SetChunkFile(KxUChunkFile* chunkFile);
    KxUChunkFile* GetChunkFile() const { return m_chunkFile; }
    int32_t GetFormatVersion() const { return m_formatVersion; }
    // References that replace those of the next set read without unknown chunks (copies are
    // taken); not owned, null clears.
    void SetExtraReferences(const KxUPtrVector<KxOpSceneRef>* references) { m_extraReferences = references; }
    const KxUPtrVector<KxOpSceneRef>* GetExtraReferences() const { return m_extraReferences; }

private:
    KxUChunkFile* m_chunkFile = nullptr;
    int64_t m_chunkFilePosition = 0;
    int32_t m_formatVersion;
    KxOpNativeNames m_names;
    const KxUPtrVector<KxOpSceneRef>* m_extraReferences = nullptr;
};
