#pragma once
#include <cstdint>

#include "kernel/delta_element.h"
#include "views/saved_item_index.h"

class KxOpAnonView;
class KxOpCommentList;
class KxOpElementItemPath;
class KxOpView;
class KxOpFolderItem;
class KxOpRedlineList;
class KxOpGroupItem;
class KxOpSavedItem;
class KxOpSavedItemsDelta;
class KxOpState;
class KxOpStateWatcher;

// The base of the document elements that own a saved-item tree (saved views, selection sets,
// lights, zones, file information): a root folder that is never null, the GUID index of every item
// below it, and whether items entering the tree without a GUID get one. Each element kind
// registers a class of its own and answers it and a new empty element. Undoable edits travel as
// deltas; the element's class must be registered as a delta element for them to apply.
class KX_API KxOpSavedItemsElement : public KxOpDeltaElement {
public:
    // Results of the tree operations.
    enum : int32_t {
        eDone = 0,
        eBadParent = 1,     // not in the element's tree
        eBadPosition = 2,   // out of range, or no element where only position 0 may make one
        eNotCommitted = 3,  // no lock could be taken, or no element could be made
        eGuidClash = 4,     // the index refused the item: another holds its GUID
        eNoDelta = 5,       // the commit applied no delta
        eIntoItself = 6,    // a move into the item itself or below it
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

    // The root becomes a deep copy of the other's, whose index is then rebuilt; the deltas go.
    void CopyFrom(const KxOpElement& other) override;
    // The root's children in their binary form; a read whose index cannot be built is error 16.
    void WriteState(KxOpElementWriteContext& context, int32_t flags) override;
    void ReadState(KxOpElementReadContext& context, int32_t flags) override;
    // Items still without a GUID get ones derived from the document's identity and the class
    // name, so that every load of the document gives the same; false when the index then fails.
    bool EndRead(KxOpElementReadContext& context) override;
    // Called on the element brought in (target: the document's). A merge settles clashing GUIDs
    // and names against the target's tree; an append gives new GUIDs to items whose GUID the
    // target holds and renames root children whose names the target's root uses. The listener
    // hears of each change.
    void PrepareMerge(KxOpElement* target, KxOpElementTableContext* context) override;
    void PrepareAppend(KxOpElement* target, KxOpElementTableContext* context) override;
    // Called on the document's element: the source's tree merges into the own one, or its root's
    // children join the own root; brought-in items whose GUID is taken get new ones.
    void FinishMerge(KxOpElement* source, void* data, int32_t mode) override;
    void FinishAppend(KxOpElement* source, void* data, int32_t mode) override;
    // A transform also reaches the items the deltas hold, so that undo brings them back moved.
    void ApplyModelActionToState(KxOpModelAction& action) override;
    KxOpDelta* CreateDelta() override;
    // With both false and no delta held, the index is rebuilt; a tree that no longer satisfies it
    // is an internal fault.
    void CheckIndex(bool a, bool b) override;
    // Answers the delta rewritten into its reverse, or an error delta when the index refuses.
    KxOpDelta* ApplyDelta(KxOpDelta* delta) override;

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
    // Committed through the watcher's watch on the class when one is given, else through a lock;
    // the answer comes from the delta the commit applied.
    static int32_t InsertItem(KxOpState* document, KxOpStateWatcher* watcher, int32_t classIndex,
                              KxOpGroupItem* parent, int32_t position, KxOpSavedItem* item);
    static int32_t AppendItem(KxOpState* document, KxOpStateWatcher* watcher, int32_t classIndex,
                              KxOpSavedItem* item, KxOpGroupItem* parent);
    static int32_t RemoveItem(KxOpState* document, KxOpStateWatcher* watcher, int32_t classIndex,
                              KxOpGroupItem* parent, int32_t position);
    static int32_t ReplaceItem(KxOpState* document, KxOpStateWatcher* watcher, int32_t classIndex,
                               KxOpGroupItem* parent, int32_t position, KxOpSavedItem* item);
    // Position counts in the target as it is before the move.
    static int32_t MoveItem(KxOpState* document, KxOpStateWatcher* watcher, int32_t classIndex,
                            KxOpGroupItem* parent, int32_t position, KxOpSavedItem* item);
    // Exchanges the parts of the item at the position with the carrier, which the record keeps.
    static int32_t ModifyItem(KxOpState* document, int32_t classIndex, KxOpGroupItem* parent,
                              int32_t position, KxOpSavedItem* carrier, int32_t parts);

    // Modifications of the item at the position through a new carrier holding copies of what is
    // given: comments (on a cut view), the view value (viewpoint and clip planes), or the redlines
    // with their flag. True on success; the carrier then keeps the old parts for undo.
    static bool SetComments(KxOpState* document, int32_t classIndex, KxOpGroupItem* parent, int32_t position,
                            const KxOpCommentList& comments);
    static bool SetViewValue(KxOpState* document, int32_t classIndex, KxOpGroupItem* parent, int32_t position,
                             const KxOpAnonView& value);
    static bool SetRedlines(KxOpState* document, int32_t classIndex, KxOpGroupItem* parent, int32_t position,
                            const KxOpRedlineList& redlines);

    // The view in the saved-views element becomes, undoably, a clone that looks as the document
    // does now: its current viewpoint (a view of an animation keeps its speeds), clip planes and
    // redlines, and the document's current records of the override kinds the view held. The
    // answer is ReplaceItem's, 1 for a view without parent; materials tells whether the view held
    // a material record.
    static int32_t UpdateViewFromCurrent(KxOpState* document, KxOpView* view, bool* materials);

    // Without undo. Each answers 0, 7 for an item in a group, 1 for a group outside the tree or 2
    // for a position out of range. The index takes the item first (GUIDs as AppendToRoot, a clash
    // given a new GUID when asked); callers pass only what it takes: a refusal is the fatal stop.
    static int32_t InsertItemNoUndo(KxOpSavedItemsElement* element, KxOpGroupItem* group, int32_t position,
                                    KxOpSavedItem* item, bool resolveClashes);
    static int32_t AppendItemNoUndo(KxOpSavedItemsElement* element, KxOpGroupItem* group, KxOpSavedItem* item,
                                    bool resolveClashes);
    // The old item's tree leaves the index before the new one enters, so that a new version of
    // an item may keep its GUID; the old item is deleted.
    static int32_t ReplaceItemNoUndo(KxOpSavedItemsElement* element, KxOpGroupItem* group, int32_t position,
                                     KxOpSavedItem* item, bool resolveClashes);
    static int32_t ReplaceItemNoUndo(KxOpSavedItemsElement* element, KxOpGroupItem* group, KxOpSavedItem* old,
                                     KxOpSavedItem* item, bool resolveClashes);
    static int32_t DeleteItemNoUndo(KxOpSavedItemsElement* element, KxOpGroupItem* group, int32_t position);
    // The children of a group outside the tree join the end of the root, their trees indexed
    // (clashes given new GUIDs); the group ends empty.
    static void AppendChildrenOf(KxOpSavedItemsElement* element, KxOpGroupItem* group);
    // The root's children become clones of the group's (none for a null group) with an index of
    // their own; when that index refuses a clone, nothing changes and the answer is 4.
    static int32_t SetContentFrom(KxOpSavedItemsElement* element, const KxOpGroupItem* group);
    static void Clear(KxOpSavedItemsElement* element);
    static void SwapIndex(KxOpSavedItemsElement* element, KxOpSavedItemIndex& index);
    // Whether the item is the root or lies below it; for ContainsGroupOf a non-group's parent counts.
    static bool ContainsItem(const KxOpSavedItemsElement* element, const KxOpSavedItem* item);
    static bool ContainsGroupOf(const KxOpSavedItemsElement* element, const KxOpSavedItem* item);
    // 0, 1 for a null parent or one outside the tree, 2 for a position outside the existing ones
    // (or, inserting, outside 0 to the count).
    static int32_t ValidateExistingPosition(const KxOpSavedItemsElement* element, const KxOpGroupItem* parent,
                                            int32_t position);
    static int32_t ValidateInsertPosition(const KxOpSavedItemsElement* element, const KxOpGroupItem* parent,
                                          int32_t position);

    // Finders; null on any miss. A path text names one child per line-feed separated part; an
    // item path names the element class too.
    static KxOpSavedItem* GetItemAtPath(const KxOpSavedItemsElement* element, const KxUIntVector& indexPath);
    static KxOpSavedItem* FindByPathText(const KxOpSavedItemsElement* element, const char16_t* text);
    static KxOpSavedItem* FindByGuid(KxOpState* document, int32_t classIndex, const KxUGuid& guid);
    static KxOpSavedItem* ResolveItemPath(KxOpState* document, const KxOpElementItemPath& itemPath);
    // The item's path text under the class name of the element (or of the class index).
    static void GetItemPath(KxOpSavedItemsElement* element, const KxOpSavedItem* item,
                            KxOpElementItemPath* out);
    static void GetItemPath(int32_t classIndex, const KxOpSavedItem* item, KxOpElementItemPath* out);

    // The group at the delta's path without its last position; null when there is none.
    static KxOpGroupItem* GetParentGroupOf(const KxOpSavedItemsDelta& delta,
                                           const KxOpSavedItemsElement& element);

private:
    uint32_t IndexFlags() const;
    // Each own root child whose name a child of other uses takes a unique name with the
    // context's suffix text; the context's other elements hear of it.
    void RenameRootChildrenMeeting(const KxOpGroupItem& other, KxOpElementTableContext* context);
    uint32_t NewItemFlags() const;
    // The refused delta's item moves into the error delta, so that a refused edit can hand it back.
    KxOpDelta* ErrorDelta(KxOpSavedItemsDelta* refused, int32_t code);
    // Steps 2-3 of every edit but the insert into a missing element: the element, the group and a
    // checked position (count included when insertAllowed).
    static int32_t Locate(KxOpState* document, int32_t classIndex, KxOpGroupItem** parent, int32_t position,
                          bool insertAllowed, KxOpSavedItemsElement** element);
    // ModifyItem with a carrier that is deleted unless the edit took it.
    static bool ModifyWith(KxOpState* document, int32_t classIndex, KxOpGroupItem* parent, int32_t position,
                           KxOpSavedItem* carrier, int32_t parts);
    // An edit of the existing item at the position: located, then committed.
    static int32_t EditAt(KxOpState* document, KxOpStateWatcher* watcher, int32_t classIndex,
                          KxOpGroupItem* parent, int32_t position, int32_t action, KxOpSavedItem* item,
                          int32_t parts);
    // Fills the element's edit delta, commits it and answers from what was applied.
    static int32_t Commit(KxOpState* document, KxOpStateWatcher* watcher, KxOpSavedItemsElement* element,
                          int32_t classIndex, int32_t action, KxOpGroupItem* group, int32_t position,
                          KxOpSavedItem* item, int32_t parts);
    // What the commit applied while its lock is open: 5 when nothing, an error delta's code, else 0.
    static int32_t AppliedResult(KxOpSavedItemsElement* element, KxOpDelta* pending, KxOpSavedItem* item);

    KxOpFolderItem* m_root;
    KxOpSavedItemIndex m_index;
    bool m_assignGuids;
};
