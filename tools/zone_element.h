#pragma once
#include <cstdint>

#include "kernel/element_class_record.h"
#include "views/saved_items_element.h"

class KxOpGroupItem;
class KxOpState;
class KxOpZoneItem;

// The document's zones: a saved-item tree of zone items (folders may group them). Items entering
// it get no GUID of their own; the element is written to and read from documents of format
// versions 442 to 449 only.
class KX_API KxOpZoneElement : public KxOpRecordedElement<KxOpZoneElement, KxOpSavedItemsElement> {
public:
    static constexpr const char* kClassName = "KxOpZoneElement";
    enum : int32_t { eClassFlags = 37683, kNotifyBit = 0, kNotifyKind = 3 };
    enum : int32_t { eFirstVersion = 442, eLastVersion = 449 };

    // With "KxOpSavedItemsElement" and "KxOpZoneItem".
    static void Init();
    static void Term();

    KxOpZoneElement() : KxOpRecordedElement(false) {}

    // The item's name made unique among the parent's children (null parent: the root), then the
    // undoable insert at index; true when it went in.
    static bool InsertZoneItem(KxOpState* kernel, KxOpGroupItem* parent, int32_t index, KxOpZoneItem* item);
    // The undoable exchange of the flagged parts (512 zone, 1024 type) between the child at the
    // index and item, which the undo record then keeps; true when it went in (else the caller
    // still owns item).
    static bool ChangeZoneItem(KxOpState* kernel, KxOpGroupItem* parent, int32_t index, KxOpZoneItem* item,
                               int32_t flags);
    // The document's element; null without one.
    static KxOpZoneElement* Find(KxOpState* kernel);
};
