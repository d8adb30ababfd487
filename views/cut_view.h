#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "views/saved_item.h"

// A cut in an animation (type 2): a pause of delay seconds between the views around it.
class KX_API KxOpCutView : public KxOpSavedItem {
public:
    KxOpCutView() : KxOpSavedItem(eTypeCutView) {}
    KxOpCutView(const KxOpCutView& other) = default;

    KxOpSavedItem* Clone() const override { return new KxOpCutView(*this); }
    int32_t GetKind() const override { return 3; }
    // Comments as every item; the longer of the two delays stays.
    void MergeFrom(KxOpSavedItem& other) override;
    void WriteBinary(KxUWriteStream& stream) const override;  // the base form, then the delay
    void ReadBinary(KxUReadStream& stream, void* context) override;
    void SerialiseContent(KxUXMLStream& archive) override;  // the comments, then "delay"

    double delay = 1.0;
};
