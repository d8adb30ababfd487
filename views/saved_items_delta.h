#pragma once
#include <cstdint>

#include "kernel/delta_element.h"
#include "runtime/vector.h"

class KxOpSavedItem;

// One change of a saved-item tree, rewritten by its application into the change that undoes it.
// The path is the target group's index path followed by the position in it. Insert, replace and
// modify own their item, and so does an error delta the item its refused change held; a move's
// item is the one in the tree.
class KX_API KxOpSavedItemsDelta : public KxOpDelta {
public:
    enum : int32_t { eInsert = 1, eRemove = 2, eReplace = 3, eMove = 4, eModify = 5, eError = 6 };

    explicit KxOpSavedItemsDelta(int32_t classIndex) : classIndex(classIndex) {}
    ~KxOpSavedItemsDelta() override;

    bool OwnsItem() const {
        return action == eInsert || action == eReplace || action == eModify || action == eError;
    }
    // The owned item is deleted first; for a move the item stays the tree's.
    void SetItem(int32_t newAction, KxOpSavedItem* newItem);
    KxOpSavedItem* TakeItem();

    // Items waiting for undo follow the model too.
    void ApplyModelAction(KxOpModelAction& action) override;
    // A replace or a name-changing modify tells the listener the old path and the new name.
    void OnLock(KxOpKernel* document, KxOpElementTableContext* context) override;
    void Write(KxOpElementWriteContext& context) override;
    // Outside input: counts are trusted only as far as positions come.
    void Read(KxOpElementReadContext& context) override;

    int32_t classIndex;
    int32_t action = 0;
    KxUIntVector path;
    KxOpSavedItem* item = nullptr;
    int32_t parts = 0;
    int32_t errorCode = 0;
};
