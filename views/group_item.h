#pragma once
#include <cstdint>
#include <vector>

#include "runtime/vector.h"
#include "views/saved_item.h"

class KxUString;

// A saved item with ordered, owned children; every child's parent is the group holding it, and an
// item is in at most one group. Child operations do not check positions: callers do. Kinds that
// keep their children in documents write the base form followed by the children form.
class KX_API KxOpGroupItem : public KxOpSavedItem {
public:
    explicit KxOpGroupItem(uint32_t typeWord) : KxOpSavedItem(typeWord) {}
    // The parts, then a clone of every child with this group as parent.
    KxOpGroupItem(const KxOpGroupItem& other);
    ~KxOpGroupItem() override;

    bool IsGroup() const override { return true; }
    bool ContainsView() const override;
    void ApplyTransform(const KxLTransform3f& transform) override;
    void OnModelAction(KxOpModelAction& action) override;
    // False when other is no group. A child whose GUID other's tree holds elsewhere or for
    // another kind gets a new GUID; a child whose name meets one of other's children of another
    // kind, or one that cannot merge, is renamed with the listener's suffix. The listener hears
    // of both.
    bool Reconcile(KxOpSavedItem& other, const KxOpSavedItemIndex& otherIndex,
                   KxOpMergeListener* listener) override;
    // Children of other whose GUID (or, without one, whose name) meets a child of the same kind
    // here merge into it and are deleted; the rest join. Other ends empty.
    void MergeFrom(KxOpSavedItem& other) override;
    void OnItemPathRenamed(const KxOpElementItemPath& oldPath, const KxOpElementItemPath& newPath) override;
    void OnItemNotify(void* a, void* b) override;
    // The comments, then the children: persistent ones written by type name (a root reports its
    // progress and stops on cancel); read ones by registered name, unknown elements skipped.
    void SerialiseContent(KxUXMLStream& archive) override;
    // Which kinds of child the group takes: all of them here.
    virtual bool AcceptsType(int32_t) const { return true; }
    // Folders first, then by name without regard to case (null names first).
    virtual void SortChildren(bool recursive);
    // The children form: an int32 count, then per child its type id (a kind-11 word) and its
    // binary form. Reading deletes the children first; a negative count or a type id that is
    // negative or has no prototype is error 16 and ends the read, the children read so far kept;
    // so are groups nested more than 256 deep.
    virtual void WriteChildrenBinary(KxUWriteStream& stream) const;
    virtual void ReadChildrenBinary(KxUReadStream& stream, void* context);

    // Deletes the children, then takes the other's parts and clones of its children.
    void Assign(const KxOpGroupItem& other);
    KxOpGroupItem& operator=(const KxOpGroupItem&) = delete;

    int32_t GetChildCount() const { return m_children.GetLength(); }
    KxOpSavedItem* GetChild(int32_t index) const { return m_children.GetAt(index); }
    int32_t IndexOfChild(const KxOpSavedItem* item) const;
    int32_t IndexOfChildByName(const char16_t* name) const;  // exact; -1 when none
    int32_t IndexOfChildByGuid(const KxUGuid& guid) const;
    // Ignored for an item that already has a parent (or is null); index = count appends.
    void AppendChild(KxOpSavedItem* item);
    void InsertChild(int32_t index, KxOpSavedItem* item);
    void AppendChildren(const KxUPtrVector<KxOpSavedItem>& items);
    // The old child is deleted. Ignored for a null item or one that has a parent, so no tree
    // ever holds an empty slot.
    void SetChild(int32_t index, KxOpSavedItem* item);
    void ReplaceChild(KxOpSavedItem* old, KxOpSavedItem* item);
    // Every child of other, in order, joins this group; other ends empty.
    void TakeChildrenFrom(KxOpGroupItem& other);
    // The children become clones of the items.
    void AssignChildren(const KxUPtrVector<KxOpSavedItem>& items);
    KxOpGroupItem* CloneWithoutChildren() const;
    // The removed child, its parent cleared; the caller owns it.
    KxOpSavedItem* RemoveChildAt(int32_t index);
    void DeleteChildAt(int32_t index) { delete RemoveChildAt(index); }
    void DeleteChildren();
    // Every item below the group, depth first, each child before its own children, until visit
    // answers false; the item it stopped at, null when it went through.
    using Visitor = bool (*)(KxOpSavedItem* item, void* data);
    KxOpSavedItem* VisitDescendants(Visitor visit, void* data) const;
    // Depth first as above; null when none.
    KxOpSavedItem* FindByName(const char16_t* name) const;
    KxOpSavedItem* FindByType(int32_t typeId) const;
    KxOpSavedItem* FindByTypeAndName(int32_t typeId, const char16_t* name) const;
    int32_t CountDescendants() const;
    int32_t CountOfType(int32_t typeId, bool recursive) const;
    static void ForwardModelEvent(const KxUPtrVector<KxOpSavedItem>& items, KxOpModelAction& action);
    // Null when a position is out of range or the path goes on below an item that is no group.
    KxOpSavedItem* GetItemAtPath(const KxUIntVector& indexPath) const;
    // One child named exactly by each line-feed separated component; empty text: the group.
    KxOpSavedItem* FindByPathText(const char16_t* text) const;
    bool AllHaveGuids(bool recursive) const;
    // Children without a GUID get one made from seed, their name and their occurrence among the
    // children of that name without a GUID; recursive groups then seed with their own GUID.
    void AssignDerivedGuids(const KxUGuid& seed, bool recursive);
    // Keeps path naming the same item after an item at changedPath was inserted or removed.
    static void AdjustIndexPath(const KxUIntVector& changedPath, KxUIntVector* path, bool inserted);
    // Whether item is this group or lies below it.
    bool Contains(const KxOpSavedItem* item) const;
    // A name no child has, from base (with the suffix before a counter); true when base was taken.
    bool UniqueChildName(KxUString* out, const char16_t* base, const char16_t* suffix) const;

private:
    void CloneChildrenOf(const KxOpGroupItem& other);

    KxUPtrVector<KxOpSavedItem> m_children;
};

// Depth-first pre-order over the items below a start item: call Next, then look at the current
// item; null at the end.
class KX_API KxOpSavedItemWalker {
public:
    explicit KxOpSavedItemWalker(KxOpSavedItem* start) : m_current(start) {}
    KxOpSavedItem* Next();
    KxOpSavedItem* GetCurrent() const { return m_current; }

private:
    KxOpSavedItem* m_current;
    std::vector<KxOpGroupItem*> m_groups;
    std::vector<int32_t> m_positions;
};

// The plain folder of saved items, type 4.
class KX_API KxOpFolderItem : public KxOpGroupItem {
public:
    KxOpFolderItem() : KxOpGroupItem(eTypeFolder) {}
    KxOpFolderItem(const KxOpFolderItem& other) = default;

    KxOpSavedItem* Clone() const override { return new KxOpFolderItem(*this); }
    int32_t GetKind() const override { return 4; }
    void WriteBinary(KxUWriteStream& stream) const override;
    void ReadBinary(KxUReadStream& stream, void* context) override;
};
