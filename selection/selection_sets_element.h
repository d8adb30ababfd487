#pragma once
#include <cstdint>

#include "kernel/element_class_record.h"
#include "views/saved_items_element.h"

class KxOpSelectionSet;
class KxOpState;

// The document's selection sets in a saved-item tree (folders arrange them), announced as class
// changes and saved in documents and file sets. Items entering its tree get a GUID. Streams below
// version 82 carry only the root's sets, without folders; below version 445 zone sets travel as
// explicit sets of what their zones held, written from temporary copies so that the document
// keeps its zone references.
class KX_API KxOpSelectionSetsElement
    : public KxOpRecordedElement<KxOpSelectionSetsElement, KxOpSavedItemsElement> {
public:
    static constexpr const char* kClassName = "KxOpSelectionSetsElement";
    enum : int32_t { eClassFlags = 0xB333, kNotifyBit = 0, kNotifyKind = 3 };
    enum : int32_t { ePathDictVersion = 36, eItemFormVersion = 82, eZoneSetVersion = 445 };
    // With "KxOpSavedItemsElement" and "KxOpSelectionSet".
    static void Init();
    static void Term();

    KxOpSelectionSetsElement() : KxOpRecordedElement(true) {}

    // The document's element; null without one.
    static KxOpSelectionSetsElement* Find(KxOpState* document);

    // The root's zone sets compute their results, which old streams then write in their place
    // (document writers give the element no document).
    void EvaluateZoneSets(KxOpState* document);
    // Every set hears the item's new path.
    void OnItemRenamed(const KxOpElementItemPath& item, const char16_t* newName) override;
    void WriteState(KxOpElementWriteContext& context, int32_t flags) override;
    // Below version 82 the root is emptied and the sets read are added to it; a set the element
    // refuses is error 16. A negative count is error 16; the sets read before an error stay.
    void ReadState(KxOpElementReadContext& context, int32_t flags) override;
    // Collecting the paths of a stream below version 445 evaluates the root's zone sets first, so
    // that the explicit copies written in their place find their objects in the path table.
    void ApplyModelActionToState(KxOpModelAction& action) override;

private:
    void WriteOldSets(KxOpElementWriteContext& context);
    void ReadOldSets(KxOpElementReadContext& context);
};
