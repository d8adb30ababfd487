#pragma once
#include <cstdint>

#include "formats/scenes/scene_props_plugin.h"

class KxOaPartition;
class KxOpModel;
class KxOpProgress;
class KxOpSceneSet;

// A file plug-in whose files list other model files: ReadSceneSet fills a scene set with the
// references and keeps the file open in a reader, the kernel loads every member through its own
// plug-in, and ReadSceneSetElements reads the set's document elements against the loaded models
// and ends the reader. Load results are the load codes, save results the save codes.
class KX_API KxOpSceneSetPlugin : public KxOpScenePropsPlugin {
public:
    // Starts "KxOpScenePropsPlugin" first.
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    using KxOpScenePropsPlugin::KxOpScenePropsPlugin;
    ~KxOpSceneSetPlugin() override;

    virtual int32_t ReservedSetQuery();  // 1; no caller
    // Non-zero: ReadSceneSetElements reads the set's elements itself, the generic pass is skipped.
    virtual int32_t ReadsOwnElements();
    // Opens the file and fills the set; on success the open reader goes to reader (null when
    // nothing more is to be read). The base reads nothing: 1024.
    virtual uint32_t ReadSceneSet(const char16_t* path, KxOpSceneSet* sceneSet, void** reader,
                                  KxOpProgress* progress);
    // Reads the elements into elements against partition and ends the reader in every case; 0 for
    // a null reader, 128 for null elements. The base has no reader of its own to read: 128.
    virtual uint32_t ReadSceneSetElements(void* reader, KxOpElementList* elements, KxOaPartition* partition,
                                          KxOpProgress* progress);
    // After each member model of the set loaded; the base does nothing.
    virtual void OnModelLoaded(void* reader, KxOpSceneSet* sceneSet, KxOpModel* model,
                               KxOaPartition* partition);
    virtual uint32_t ReservedSetLoad();  // 1024; no caller
    // The writer; the base writes nothing: 4 (not supported).
    virtual int32_t OpenWriter(KxOpFileInfo* fileInfo, KxOpElementList* elements, const char16_t* path,
                               KxOpKernel* document, void** writer, KxOpProgress* progress);
    virtual int32_t WriteSheet(void* writer, KxOpElementList* elements, const char16_t* sheetId,
                               KxOaPartition* partition, KxOpProgress* progress);
    // Ends the writer in every case.
    virtual int32_t CloseWriter(void* writer, int32_t result, const char16_t* path, KxOpProgress* progress);
    virtual int32_t ReservedSetSaveA();  // 4; no caller
    virtual int32_t ReservedSetSaveB();  // 4; no caller
    virtual int32_t ReservedSetSaveC();  // 4; no caller
    virtual int32_t CanWriteSet();       // 1

    // The kernel's entries. A request without sheet to an eCAP_LOAD_FILE_INFO plug-in is completed
    // with the file's active sheet; a cancel gives 2048; a set read without GUID takes its sheet's
    // (1024 when that fails).
    static uint32_t ReadSceneSet(KxOpSceneSetPlugin* plugin, const char16_t* path, KxOpSceneSet* sceneSet,
                                 void** reader, KxOpProgress* progress);
    // A cancel gives 2048; unless the plug-in reads its own, the elements finish their read against
    // the partition (1024 when one refuses).
    static uint32_t ReadSceneSetElements(KxOpSceneSetPlugin* plugin, void* reader, KxOpElementList* elements,
                                         KxOaPartition* partition, KxOpProgress* progress);
    // The writer operations with the cancel rule (5).
    static int32_t OpenWriter(KxOpSceneSetPlugin* plugin, KxOpFileInfo* fileInfo, KxOpElementList* elements,
                              const char16_t* path, KxOpKernel* document, void** writer,
                              KxOpProgress* progress);
    static int32_t WriteSheet(KxOpSceneSetPlugin* plugin, void* writer, KxOpElementList* elements,
                              const char16_t* sheetId, KxOaPartition* partition, KxOpProgress* progress);
    static int32_t CloseWriter(KxOpSceneSetPlugin* plugin, void* writer, int32_t result, const char16_t* path,
                               KxOpProgress* progress);
    bool CanWrite(KxOpFileInfo*) { return HasCapability(eCAP_SAVE) && CanWriteSet() != 0; }

    // The kernel's scene assembly reads a set's document data into elements against its partition
    // through this entry; with no elements the read is only ended.
    virtual uint32_t FinishSceneSet(void* readData, KxOpElementList* elements, KxOaPartition* partition,
                                    KxOpProgress* progress);
    // Whether reads of the set are handed the progress.
    bool TakesReadProgress() const { return HasCapability(eCAP_LOAD_PROGRESS); }
};
