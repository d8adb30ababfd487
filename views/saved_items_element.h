#pragma once
#include <cstdint>

#include "kernel/element.h"
#include "views/saved_item_index.h"

class KxOpFolderItem;
class KxOpGroupItem;
class KxOpSavedItem;
class KxOpState;

// The base of the document elements that own a saved-item tree (saved views, selection sets,
// lights, zones, file information): a root folder that is never null, the GUID index of every item
// below it, and whether items entering the tree without a GUID get one. Each element kind
// registers a class of its own and answers it and a new empty element.
class KX_API KxOpSavedItemsElement : public KxOpElement {
public:
    // Results of the tree operations.
    enum : int32_t {
        eDone = 0,
        eBadParent = 1,     // not in the element's tree
        eBadPosition = 2,   // out of range, or no element where only position 0 may make one
        eNotCommitted = 3,  // no lock could be taken, or no element could be made
        eGuidClash = 4,     // the index refused the item: another holds its GUID
        eHasParent = 7,     // the item is already in a group
    };

    // The component "KxOpSavedItemsElement": brings up "KxOpElement" and "KxOpSavedItem" and keeps
    // the shared empty folder.
    static void Init();
    static void Term();
    static int32_t IsInitialised();
    // A process-wide empty folder that callers may pass as parent while a document has no element
    // of the class yet; null while the component is down.
    static KxOpFolderItem* GetEmptyFolder();

    explicit KxOpSavedItemsElement(bool assignGuids);
    KxOpSavedItemsElement(KxOpFolderItem* root, bool assignGuids);  // takes the root; index empty
    ~KxOpSavedItemsElement() override;

    // The root becomes a deep copy of the other's, whose index is then rebuilt.
    void CopyFrom(const KxOpElement& other) override;
    // The root's children in their binary form; a read whose index cannot be built is error 16.
    void Write(KxOpElementWriteContext& context, int32_t flags) override;
    void Read(KxOpElementReadContext& context, int32_t flags) override;
    void ApplyModelAction(KxOpModelAction& action) override;

    KxOpFolderItem* GetRoot() const { return m_root; }
    const KxOpSavedItemIndex& GetIndex() const { return m_index; }
    bool AssignsGuids() const { return m_assignGuids; }
    // The index anew from the tree (GUIDs given when the element assigns them); false on a clash.
    bool RebuildIndex();

    // Without undo, for loaders and plug-ins: the item and its descendants enter the index (a
    // clash refused: 4, nothing changed) and the item is appended to the root. AppendToRoot also
    // gives GUIDs when the element assigns them.
    static int32_t AddItem(KxOpSavedItemsElement* element, KxOpSavedItem* item);
    static int32_t AppendToRoot(KxOpSavedItemsElement* element, KxOpSavedItem* item);
    // A null item, or one already in a group, gives 7. Inserts the item at position (0 to the child count) of
    // parent (null: the root) in the document's element of the class, under an edit lock on the class, which
    // reports the change. A document without the element makes it for position 0 of the root (or the empty
    // folder).
    static int32_t InsertItem(KxOpState* document, int32_t classIndex, KxOpGroupItem* parent,
                              int32_t position, KxOpSavedItem* item);

private:
    uint32_t IndexFlags() const;

    KxOpFolderItem* m_root;
    KxOpSavedItemIndex m_index;
    bool m_assignGuids;
};
