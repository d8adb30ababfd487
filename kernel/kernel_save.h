#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "formats/scenes/scene.h"
#include "kernel/kernel.h"
#include "runtime/string.h"

class KxOaExPublishAttribute;
class KxOaGuidStore;
class KxOaNode;
class KxOaPartition;
class KxOpFileInfo;
class KxOpKernelPublishEvent;
class KxOpModel;
class KxOpProgress;
class KxOpSceneRecord;
class KxOpSheetInfo;
class KxOpZorPlugin;

// What one save of a native document carries from sheet to sheet: where it writes, with what,
// the scene in hand and what a merge of its models changed, to be put back.
struct KxOpDocumentWriteContext {
    KxOpKernel* kernel = nullptr;
    KxOpKernelPublishEvent* publishEvent = nullptr;
    KxOpZorPlugin* plugin = nullptr;
    KxOpFileInfo* fileInfo = nullptr;
    const char16_t* targetPath = nullptr;
    KxOaExPublishAttribute* publishData = nullptr;  // the caller's, not counted here
    KxOpProgress* progress = nullptr;
    void* writer = nullptr;
    KxOpSceneRecord* record = nullptr;
    KxOaPartition* rootPartition = nullptr;
    KxOpSheetInfo* keptSheet = nullptr;  // the sheet whose scene the writer keeps
    bool merged = false;
    KxOpElementList fileElements;  // the per-file elements, out of the document while it is written
    // Nodes and partitions whose GUID index the merge replaced, with their own index; the root's
    // store before the merge (counted).
    std::vector<std::pair<KxOaNode*, uint32_t>> remapped;
    KxOaGuidStore* previousStore = nullptr;
    KxUPtrVector<KxOpModel> models;  // the record's models while a merged scene stands for them
    KxUString description;
    KxUString previousSceneName;  // the written scene's file name before the write
};

// The GUID stores of the kernel's models from start on, united into target's store (or a new one
// when target is null, then handed out with one reference for the caller); the partitions that
// gave their stores up name their GUIDs in the united store. Null without a kernel.
extern "C" KX_API KxOaGuidStore* KxOpUnionGuidStores(KxOpKernel* kernel, int32_t start,
                                                     KxOaPartition* target);

// Whether the two paths name one file on disk (device and inode); false when either is missing.
KX_API bool KxOpIsSameFile(const char16_t* a, const char16_t* b);
