#pragma once
#include "runtime/api.h"
#include "runtime/vector.h"
#include "runtime/weak_ref.h"

class KxOpElementClass;

// One per-document data object of a registered element class. The document's element table owns
// it and deletes it through the virtual destructor.
class KX_API KxOpElement : public KxUWeakReferenceTarget {
public:
    // The component "KxOpElement": the first Init brings up error reporting and creates the empty
    // class registry; the last Term frees the registry (records still registered are not freed).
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

    // Copies both texts; the record takes the first free registry slot or is appended.
    static KxOpElementClass* Register(const char* name, const char16_t* userName, int32_t flags,
                                      KxOpElementFactory create, uint32_t notifyBit, int32_t notifyKind);
    // Frees the slot for reuse and the record itself.
    static void Unregister(KxOpElementClass* record);
    static KxOpElementClass* Get(int32_t index);  // null for a bad index or a free slot
    static int32_t GetCount();                    // registry slots, free ones included
    static int32_t FindIndex(const char* name);   // exact, case-sensitive; -1 when none
    static KxOpElement* CreateElement(int32_t index);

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

// A document's elements, indexed by class index; null where the document has none. The table owns
// its elements.
using KxOpElementVector = KxUPtrVector<KxOpElement>;

class KX_API KxOpElementTable {
public:
    static KxOpElement* Get(const KxOpElementVector* table, int32_t index);  // null out of range
    // Grows the table with nulls and creates a missing element through the class factory; null
    // when the index names no class.
    static KxOpElement* GetOrCreate(KxOpElementVector* table, int32_t index);
    static void Delete(KxOpElementVector* table, int32_t index);
    static void DeleteAll(KxOpElementVector* table);  // slots stay, null
};
