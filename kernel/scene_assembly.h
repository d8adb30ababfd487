#pragma once
#include <cstdint>

#include "formats/scenes/loaded_sheet.h"
#include "kernel/model_action.h"
#include "kernel/scene_record.h"
#include "runtime/lock.h"
#include "scene/path_set.h"

class KxOaInstanceLink;
class KxOaPartition;
class KxOpKernel;
class KxOpState;
class KxUString;

// Offered to every element when models are removed: occurrences at or below a removed model's
// root are no longer valid.
class KX_API KxOpKernelDeleteAction : public KxOpModelAction {
public:
    KxOpKernelDeleteAction() : KxOpModelAction(eFilter) {}
    bool Accept(KxOaInstanceLink* link) override;

    KxOaPathSet roots;  // the removed models' root occurrences
    KxUPtrVector<KxOaInstanceLink> links;
};

// Offered when every reference into the models must go: no occurrence stays valid.
class KX_API KxOpKernelInvalidateAction : public KxOpModelAction {
public:
    KxOpKernelInvalidateAction() : KxOpModelAction(eFilter) {}
    bool Accept(KxOaInstanceLink*) override { return false; }
};

// The loaded content of one sheet of a file set: its partition, elements and models. While the
// sheet is the kernel's current one, the kernel's own record holds them instead. A pageable record
// may be dropped under memory pressure; loads and writes clear the flag while they run.
class KX_API KxOpKernelSheetData : public KxOpLoadedSheet, public KxUDeletable {
public:
    explicit KxOpKernelSheetData(KxOpKernel* kernel) : kernel(kernel) {}
    // The record cleared, the partition released.
    ~KxOpKernelSheetData() override;

    bool UsesPageStore(const KxOaPartitionPropsReadChunkImpl* store) override;
    void CollectPageStores(KxUPtrVector<KxOaPartitionPropsReadChunkImpl>* out) override;
    // Whether a file some model of the sheet was built from changed size or time on disk.
    bool HaveModelFilesChanged();
    // Pageable again; a held partition goes with the record's content.
    void DropScene();
    // A pageable record's scene dropped (elements, models and partition); false when it holds no
    // scene or is not pageable.
    bool PageOut();
    // Counts the new partition and releases the old one.
    void SetPartition(KxOaPartition* partition);
    KxOaPartition* GetPartition() const { return m_partition; }
    // The record whose models the sheet's content is: the kernel's while bound to one.
    KxOpSceneRecord* GetModelRecord();

    int32_t pageable = 1;
    KxOpSceneRecord record;
    KxOpKernel* kernel;  // not owned; null while the sheet is not the current one

private:
    KxOaPartition* m_partition = nullptr;
};

// Size and modification time of a local file; false, both 0, for anything else.
KX_API bool KxOpGetFileStamp(const char16_t* path, uint64_t* size, int64_t* time);

// The occurrence as index text below the state's scene: each node's index among its parent's
// children from the scene down, "%d" then "/%d". With one model (mode 1) the result is 0 and the
// scene itself is "a"; with several the first index names the model and is the result, and a
// model's own root is "a". -1 without a link, without models or a scene, or off the scene.
KX_API int32_t KxOpPathIndexText(KxOpState* state, KxOaInstanceLink* link, KxUString* out);
