#pragma once
#include <cstdint>

#include "kernel/comment.h"
#include "kernel/element.h"
#include "runtime/api.h"
#include "runtime/vector.h"
#include "runtime/weak_ref.h"
#include "storage/guid.h"

class KxLTransform3f;
class KxOpElementItemPath;
class KxOpGroupItem;
class KxOpModelAction;
class KxOpSavedItemIndex;
class KxUString;
class KxUXMLStream;
struct KxLBox3f;
struct KxLVec3f;
class KxUReadStream;
class KxUWriteStream;

// The base of every saved item (views, folders, animations, selection sets, lights, zones, file and
// sheet information): a name, review comments, a type word, the group holding it, a GUID (null:
// none) and schema-described extra records. Kinds are made by cloning the prototype registered for
// their type id. Binary readers report every failure through the stream's error 16.
class KX_API KxOpSavedItem : public KxUWeakReferenceTarget {
public:
    enum : uint32_t { eTypeIdMask = 0xCFFFFFFFu, eTypeFlagsMask = 0x30000000u };
    enum : int32_t {
        eTypeView = 0,
        eTypeAnimation = 1,
        eTypeCutView = 2,
        eTypeEmptySlot = 3,  // an empty child slot of the binary form; never registered
        eTypeFolder = 4,
        eTypeSelectionSet = 5,
        eTypeFileInfo = 70,
        eTypeSheetInfo = 71,
    };
    enum : int32_t { ePartName = 1, ePartComments = 2, ePartExtra = 4 };
    // Stream versions from which the GUID and the extra records travel; at and below the comment
    // version a single 8-bit comment text stood in for the list.
    enum : int32_t { eCommentListVersion = 2, eGuidVersion = 245, eExtraVersion = 409 };

    // The component "KxOpSavedItem": the process-wide prototype registry, with an empty folder
    // registered as type 4 under "viewfolder".
    static void Init();
    static void Term();
    static int32_t IsInitialised();
    // The key is the prototype's type id: false, and the prototype stays with the caller, when the
    // id is taken; else the registry owns the prototype and a copy of the name.
    static bool RegisterPrototype(KxOpSavedItem* prototype, const char16_t* typeName);
    static bool UnregisterPrototype(int32_t typeId);       // false when there is none
    static KxOpSavedItem* CreateByTypeId(int32_t typeId);  // a clone of the prototype; null without one
    static const char16_t* GetTypeName(int32_t typeId);    // null without a prototype
    static int32_t GetTypeIdByName(const char16_t* name);  // exact; -1 when none
    // One item with its type id in front; null is written as the empty-slot id 3.
    static void WriteItem(KxUWriteStream& stream, const KxOpSavedItem* item);
    // Null, with error 16 for a negative or unregistered type id.
    static KxOpSavedItem* ReadItem(KxUReadStream& stream, void* context);

    explicit KxOpSavedItem(uint32_t typeWord);
    // The parts as AssignParts copies them (so a clone keeps its source's identity); no parent.
    KxOpSavedItem(const KxOpSavedItem& other);
    KxOpSavedItem& operator=(const KxOpSavedItem&) = delete;
    virtual ~KxOpSavedItem();

    virtual KxOpSavedItem* Clone() const = 0;
    virtual int32_t GetKind() const = 0;
    virtual bool IsGroup() const { return false; }
    // Swaps the selected parts (ePart*) with other's, so the same exchange twice restores both.
    virtual void ExchangeParts(KxOpSavedItem& other, int32_t parts);
    // Where the item looks from and what it covers, for kinds that have a place; false here.
    virtual bool GetLocation(KxLVec3f*) const { return false; }
    virtual bool GetBox(KxLBox3f*) const { return false; }
    virtual bool ContainsView() const { return false; }
    // Kinds that store model positions move them; groups pass it on.
    virtual void ApplyTransform(const KxLTransform3f&) {}
    // Before other (the item at the same place in a tree about to be merged in, whose GUID index is
    // otherIndex) merges into this one: false when the two cannot merge. Groups settle clashing
    // GUIDs and names of their children here and tell the listener.
    virtual bool Reconcile(KxOpSavedItem& other, const KxOpSavedItemIndex& otherIndex,
                           KxOpMergeListener* listener);
    // Consumes other, an item of the same kind: its comments (and what kinds add) move in.
    virtual void MergeFrom(KxOpSavedItem& other);
    // A saved item elsewhere got a new path: items holding item paths follow; groups pass it on.
    virtual void OnItemPathRenamed(const KxOpElementItemPath&, const KxOpElementItemPath&) {}
    virtual void OnItemNotify(void*, void*) {}
    // Name, comments, GUID and extra records by the stream's version; the type id is the writer's.
    virtual void WriteBinary(KxUWriteStream& stream) const;
    virtual void ReadBinary(KxUReadStream& stream, void* context);
    virtual void OnModelAction(KxOpModelAction&) {}
    // One archive element named by the registered type name, holding what Serialise gives.
    virtual void WriteElement(KxUXMLStream& archive);
    // Either direction, by the archive's mode.
    virtual void Serialise(KxUXMLStream& archive);
    // "name" and "guid" (written from archive version 116).
    virtual void SerialiseAttributes(KxUXMLStream& archive);
    virtual void SerialiseContent(KxUXMLStream& archive);  // "comments"
    virtual bool IsPersistent() const { return true; }

    int32_t GetTypeId() const { return int32_t(m_type & eTypeIdMask); }
    uint32_t GetTypeFlags() const { return m_type & eTypeFlagsMask; }
    // The type id stays; the two flag bits become those given.
    void SetTypeFlags(uint32_t flags) { m_type = (m_type & eTypeIdMask) | (flags & eTypeFlagsMask); }
    // Name, a deep copy of the comments, the whole type word, the GUID and copies of the extra
    // records; not the parent.
    void AssignParts(const KxOpSavedItem& other);
    // A new comment by the current user, now, with status new.
    void AddComment(const char16_t* text, int64_t id);
    // A clone in which the item and every descendant that had a GUID gets a fresh one.
    KxOpSavedItem* Duplicate() const;
    // Positions from the root group down to the item (empty for a root).
    static void GetIndexPath(const KxOpSavedItem* item, KxUIntVector* out);
    // The names from the root down, joined by line feeds, empty names skipped.
    static void GetPathText(const KxOpSavedItem* item, KxUString* out);
    static void GetItemPath(const KxOpSavedItem* item, KxOpElementItemPath* out);
    // The names from the top named ancestor down, joined by "->"; longer than maxLength (not
    // negative) it keeps both ends around " ... " in exactly maxLength units, below 5 the first
    // maxLength units. A negative maxLength sets no limit.
    void GetDisplayPath(KxUString* out, int32_t maxLength) const;
    // Renames item to a name no child of group has (the suffix before a counter).
    static void MakeNameUnique(KxOpSavedItem* item, const KxOpGroupItem& group, const char16_t* suffix);

    const char16_t* GetName() const { return m_name; }  // null when empty
    void SetName(const char16_t* name);
    KxOpCommentList& GetComments() { return m_comments; }
    const KxOpCommentList& GetComments() const { return m_comments; }
    KxOpGroupItem* GetParent() const { return m_parent; }
    const KxUGuid& GetGuid() const { return m_guid; }
    void SetGuid(const KxUGuid& guid) { m_guid = guid; }
    bool HasGuid() const { return !m_guid.IsNull(); }
    KxUVoidPtrVector& GetExtraRecords() { return m_extra; }
    const KxUVoidPtrVector& GetExtraRecords() const { return m_extra; }

private:
    friend class KxOpGroupItem;  // keeps the parent links

    char16_t* m_name = nullptr;
    KxOpCommentList m_comments;
    uint32_t m_type;
    KxOpGroupItem* m_parent = nullptr;
    KxUGuid m_guid;
    KxUVoidPtrVector m_extra;  // schema records, owned
};
