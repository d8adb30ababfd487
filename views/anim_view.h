#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "views/group_item.h"

class KxOpKernel;
class KxUString;

// A saved animation (type 1): a group of the views, cut views, animations and folders it plays
// in order, with its two playback settings. Playing it belongs to the animation engine.
class KX_API KxOpAnimView : public KxOpGroupItem {
public:
    KxOpAnimView() : KxOpGroupItem(eTypeAnimation) {}
    KxOpAnimView(const KxOpAnimView& other) = default;

    KxOpSavedItem* Clone() const override { return new KxOpAnimView(*this); }
    int32_t GetKind() const override { return 2; }
    // Where the first view found depth first below it looks from; false without one.
    bool GetLocation(KxLVec3f* out) const override;
    // As a group; then the other's settings.
    void MergeFrom(KxOpSavedItem& other) override;
    // The base form, the loop word (kind 12), the smooth word (kind 11), the children.
    void WriteBinary(KxUWriteStream& stream) const override;
    void ReadBinary(KxUReadStream& stream, void* context) override;
    bool AcceptsType(int32_t typeId) const override { return IsAnimationChildType(typeId); }
    // Animations keep their order.
    void SortChildren(bool) override {}
    // The name the animation goes by in the document: its item name, empty when it has none.
    virtual void GetAnimationName(KxUString* out, KxOpKernel* kernel) const;

    // Views, animations, cut views and folders; nothing else, no negative ids.
    static bool IsAnimationChildType(int32_t typeId);

    // The playback settings the tour reads: 1 loops, and 1 plays smoothly.
    uint32_t loop = 0;
    uint32_t smooth = 1;
};
