#pragma once
#include <cstdint>

#include "kernel/element_class_record.h"
#include "kernel/element_item_path.h"
#include "runtime/vector.h"

class KxOpSavedItem;
class KxOpState;

// Which zones are selected: references to zone items, kept apart from the zone element so that
// every document has one (it is written at every format version). References survive the items
// they name; one that no longer resolves is skipped.
class KX_API KxOpZoneSelectionElement : public KxOpRecordedElement<KxOpZoneSelectionElement> {
public:
    static constexpr const char* kClassName = "KxOpZoneSelectionElement";
    // Undone once per step, and saved in documents: without that the selected zones, whose chunk
    // every document format carries, would be lost at each save.
    enum : int32_t {
        eClassFlags = 8195 | KxOpElementClass::eSavedInDocuments,
        kNotifyBit = 0,
        kNotifyKind = 3
    };

    // With the element and item-reference components.
    static void Init();
    static void Term();
    // The document's element; null without one.
    static KxOpZoneSelectionElement* Find(KxOpState* kernel);

    void CopyFrom(const KxOpElement& other) override;
    // The reference list's own form; a negative count is error 16, and a huge one reads only
    // until the stream fails.
    void Write(KxOpElementWriteContext& context, int32_t flags) override;
    void Read(KxOpElementReadContext& context, int32_t flags) override;
    void OnItemRenamed(const KxOpElementItemPath& item, const char16_t* newName) override;

    // Each reference resolved to its item, in order; unresolved ones skipped.
    void GetItems(KxOpState* kernel, KxUPtrVector<KxOpSavedItem>* out) const;

    KxOpElementItemSelection selection;
};
