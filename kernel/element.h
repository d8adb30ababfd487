#pragma once
#include "runtime/api.h"
#include "runtime/vector.h"
#include "runtime/weak_ref.h"

class KxOaNode;
class KxOpElement;
class KxOpElementClass;
class KxOpElementCopy;
class KxOpElementItemPath;
class KxOpElementReadContext;
class KxOpElementWriteContext;
class KxOpModelAction;
class KxOpState;
class KxOpStateWatcher;
struct KxUGuid;

// A document's elements, indexed by class index; null where the document has none. The table owns
// its elements.
using KxOpElementVector = KxUPtrVector<KxOpElement>;

// What a merge tells the source elements, what a delta hears when a lock is taken and what the
// item broadcasts carry: the caller's data, the class concerned (name and index) and a table (the
// source table in merges, the document's table otherwise).
struct KxOpElementTableContext {
    void* data = nullptr;
    const char* className = nullptr;
    KxOpElementVector* table = nullptr;
    int32_t classIndex = -1;
};
// Saved-item merges tell the other elements of identity changes through the same record; data is
// the wide suffix that renamed items take.
using KxOpMergeListener = KxOpElementTableContext;

// One per-document data object of a registered element class. The document's element table owns
// it and deletes it through the virtual destructor.
class KX_API KxOpElement : public KxUWeakReferenceTarget {
public:
    // The component "KxOpElement": the first Init brings up error reporting, the scene base and
    // "KxOpElementItemPath", then creates the empty class registry; the last Term frees the
    // registry (records still registered are not freed).
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    KxOpElement() = default;
    KxOpElement(const KxOpElement&) = delete;
    KxOpElement& operator=(const KxOpElement&) = delete;
    virtual ~KxOpElement() = default;

    virtual KxOpElementClass* GetElementClass() = 0;
    // A new, empty element of the same class.
    virtual KxOpElement* CreateNew() = 0;
    // Makes this element equal to other, an element of the same class.
    virtual void CopyFrom(const KxOpElement& other) = 0;
    // Merging: prepare is called on each source element, finish on each target after every prepare.
    virtual void PrepareMerge(KxOpElement* target, KxOpElementTableContext* context);
    virtual void FinishMerge(KxOpElement* source, void* data, int32_t mode);
    virtual void PrepareAppend(KxOpElement* target, KxOpElementTableContext* context);  // as a merge
    virtual void FinishAppend(KxOpElement* source, void* data, int32_t mode);
    // Merge mode 3 of a class that keeps its target object: copies the source's data.
    virtual void ReplaceFrom(KxOpElement* source, void* data);
    // A saved item was renamed or a node's GUID changed: elements holding item paths or GUIDs follow.
    virtual void OnItemRenamed(const KxOpElementItemPath& item, const char16_t* newName);
    virtual void OnItemIdChanged(const KxUGuid& oldId, const KxUGuid& newId);
    // The form depends on the context's purpose (undo records, documents, file sets, copies).
    virtual void Write(KxOpElementWriteContext& context, int32_t flags) = 0;
    virtual void Read(KxOpElementReadContext& context, int32_t flags) = 0;
    // Around the writing of a document or file set, and when a document save has finished.
    virtual void BeginWrite(KxOpElementWriteContext& context);
    virtual void EndWrite(KxOpElementWriteContext& context);
    virtual void AfterSave();
    // After every chunk of a document was read; false fails the load.
    virtual bool EndRead(KxOpElementReadContext& context);
    virtual uint32_t GetMemoryUsage();
    // Kind 0 drops references to rejected occurrences, kind 1 collects the paths the element will
    // write, kind 2 transforms stored positions.
    virtual void ApplyModelAction(KxOpModelAction& action);
    // Classes that make copies answer an empty copy of their own kind; the base makes none.
    virtual KxOpElementCopy* CreateCopy();
    virtual int32_t SaveToCopy(KxOpElementCopy& copy, KxOaNode* sceneRoot);
    // Nonzero when the element took the copy's state.
    virtual int32_t ApplyCopy(KxOpElementCopy& copy, KxOaNode* sceneRoot, int32_t flags);
    virtual void OnUndoCleared();
    virtual void OnRedoCleared();
    // Told first whenever a change registered on the element's class is dispatched, with the undo
    // modifier bits of the change (flags & 0x3000) and the channel.
    virtual void OnClassChange(int32_t, int32_t) {}

    bool modified = false;  // changed since loaded or saved
};

using KxOpElementFactory = KxOpElement* (*)();

// One registered element class. Its index is stable while registered and names the class in every
// per-document structure.
class KX_API KxOpElementClass {
public:
    enum : int32_t {
        eUndo = 0x1,
        eUndoSwitchable = 0x2,
        eUndoOffByDefault = 0x4,
        eEditClearsUndo = 0x8,
        eSavedInDocuments = 0x10,
        eDocumentSaveSwitchable = 0x20,
        eDocumentSaveOffByDefault = 0x40,
        eSavedInFileSets = 0x100,
        eFileSetSaveSwitchable = 0x200,
        eFileSetSaveOffByDefault = 0x400,
        eMarksChanged = 0x1000,
        eUndoOncePerStep = 0x2000,
        eAlwaysExists = 0x4000,
        eDeltaElement = 0x8000,
        eMakesCopies = 0x10000,
        eMergeReplaces = 0x20000,
        eMergeCreates = 0x40000,
        ePerFile = 0x80000,
        eNotSaved = 0x100000,
    };
    enum : int32_t { eCurrentFileVersion = 449 };

    // Default membership of a class in the per-document sets: the "on" bit set and its "off by
    // default" bit clear. The same tests serve as the default-bit functions of class sets.
    static bool IsUndoOnByDefault(int32_t flags) { return (flags & (eUndo | eUndoOffByDefault)) == eUndo; }
    static bool IsDocumentSaveOnByDefault(int32_t flags) {
        return (flags & (eSavedInDocuments | eDocumentSaveOffByDefault)) == eSavedInDocuments;
    }
    static bool IsFileSetSaveOnByDefault(int32_t flags) {
        return (flags & (eSavedInFileSets | eFileSetSaveOffByDefault)) == eSavedInFileSets;
    }
    static int32_t DefaultUndoBit(int32_t index, void* data);
    static int32_t DefaultDocumentBit(int32_t index, void* data);
    static int32_t DefaultFileSetBit(int32_t index, void* data);

    // Copies both texts; the record takes the first free registry slot or is appended.
    static KxOpElementClass* Register(const char* name, const char16_t* userName, int32_t flags,
                                      KxOpElementFactory create, uint32_t notifyBit, int32_t notifyKind);
    // Frees the slot for reuse and the record itself.
    static void Unregister(KxOpElementClass* record);
    static KxOpElementClass* Get(int32_t index);       // null for a bad index or a free slot
    static int32_t GetCount();                         // registry slots, free ones included
    static int32_t FindIndex(const char* name);        // exact, case-sensitive; -1 when none
    static KxOpElement* CreateElement(int32_t index);  // null when there is no class
    static void SetVersions(KxOpElementClass* record, int32_t minVersion, int32_t maxVersion);
    static void SetUserName(int32_t index, const char16_t* userName);
    // An empty copy of the class's own kind, null unless the class makes copies.
    static KxOpElementCopy* CreateEmptyCopy(KxOpElementClass* record);
    // The run-time "not saved" switch: the element chunk is then neither written nor read.
    static void SetNotSaved(KxOpElementClass* record);
    static void ClearNotSaved(KxOpElementClass* record);
    static bool IsSaved(const KxOpElementClass* record);

    char* name;
    char16_t* userName;
    int32_t flags;
    int32_t index;
    KxOpElementFactory create;
    uint32_t notifyBit;
    int32_t notifyKind;  // 0 announced through notifyBit, 3 as element-class changes
    int32_t minVersion;
    int32_t maxVersion;
};

// A bit per class index, as a document keeps per purpose (undo on, saved in documents, saved in
// file sets, changed). Bits of classes registered after the set was made are filled from the
// default-bit function when Update next sees the registry grown. Update runs first in every
// operation but Test and Set, whose callers run it.
class KX_API KxOpElementClassSet {
public:
    using DefaultBit = int32_t (*)(int32_t index, void* data);

    KxOpElementClassSet() = default;
    KxOpElementClassSet(DefaultBit defaultBit, void* data) : defaultBit(defaultBit), data(data) {}
    KxOpElementClassSet(const KxOpElementClassSet& other);
    KxOpElementClassSet& operator=(const KxOpElementClassSet& other);

    void Update();
    bool Test(int32_t index) const;    // false outside the words
    void Set(int32_t index, bool on);  // nothing outside the words
    bool IsEmpty();
    void Invert();
    void ClearTail();  // every bit at or above covered
    void AndWith(KxOpElementClassSet& other);
    void OrWith(KxOpElementClassSet& other);
    // New sets without a default-bit function.
    static KxOpElementClassSet And(KxOpElementClassSet& a, KxOpElementClassSet& b);
    static KxOpElementClassSet Or(KxOpElementClassSet& a, KxOpElementClassSet& b);
    // Bit i: the flags of class i meet the mask.
    void SetFromFlags(int32_t mask);

    KxUIntVector words;   // bit i of word i / 32 for class i
    int32_t covered = 0;  // classes whose bits are valid
    DefaultBit defaultBit = nullptr;
    void* data = nullptr;

private:
    static KxOpElementClassSet WordsOf(KxOpElementClassSet& set);  // updated, without the callback
};

class KX_API KxOpElementTable {
public:
    static KxOpElement* Get(const KxOpElementVector* table, int32_t index);  // null out of range
    // Grows the table with nulls and creates a missing element through the class factory; null
    // when the index names no class.
    static KxOpElement* GetOrCreate(KxOpElementVector* table, int32_t index);
    static void Delete(KxOpElementVector* table, int32_t index);
    static void DeleteAll(KxOpElementVector* table);  // slots stay, null
    // Deletes, grows and creates a fresh element.
    static KxOpElement* Recreate(KxOpElementVector* table, int32_t index);
    static void Free(KxOpElementVector* table);                   // every element and every slot
    static void Resize(KxOpElementVector* table, int32_t count);  // elements past count deleted
    // The slot holds a factory-made copy of other's element, or nothing when other has none.
    static void CopyOne(KxOpElementVector* table, const KxOpElementVector* other, int32_t index);
    static void CopyAll(KxOpElementVector* table, const KxOpElementVector* other);

    // Merge modes: 0 take the source's element, 1 merge, 3 replace, 4 append. A class without the
    // target's element is taken (mode 0), unless it has eMergeCreates, which first makes an empty
    // target element. The source keeps what it holds afterwards; the caller deletes it.
    static void Merge(KxOpElementVector* target, KxOpElementVector* source, int32_t mode, void* data);
    // Merges factory-made copies of source's elements; source stays as it was.
    static void MergeCopy(KxOpElementVector* target, const KxOpElementVector* source, int32_t mode,
                          void* data);
    static void SwapOne(KxOpElementVector* a, KxOpElementVector* b, int32_t index);
    // Both sized alike; every slot where either side's element is a per-file element changes sides.
    static void SwapFlagged(KxOpElementVector* a, KxOpElementVector* b);
    static KxOpElement* FindByName(const KxOpElementVector* table, const char* name);

    // Over every element in index order.
    static void BeginWriteAll(const KxOpElementVector* table, KxOpElementWriteContext& context);
    static void EndWriteAll(const KxOpElementVector* table, KxOpElementWriteContext& context);
    static void AfterSaveAll(const KxOpElementVector* table);
    static bool EndReadAll(const KxOpElementVector* table,
                           KxOpElementReadContext& context);  // first false stops
    static void ApplyModelActionAll(const KxOpElementVector* table, KxOpModelAction& action);
    // Over the context's table, skipping the element of the context's class (the one that changed).
    static void NotifyItemRenamed(KxOpElementTableContext* context, const KxOpElementItemPath& item,
                                  const char16_t* newName);
    static void NotifyItemIdChanged(KxOpElementTableContext* context, const KxUGuid& oldId,
                                    const KxUGuid& newId);
};

// Takes and at once releases an edit lock on the class, which fires its change (and applies a
// delta element's pending delta); true when the lock was registered.
KX_API bool KxOpTouchElementClass(KxOpState* document, int32_t classIndex);
// The same through a watcher's own edit lock (kind 3, ended firing); false while it holds a lock.
KX_API bool KxOpWatcherTouchElementClass(KxOpStateWatcher* watcher, int32_t classIndex);
