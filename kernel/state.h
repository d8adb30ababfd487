#pragma once
#include "runtime/api.h"
#include "runtime/vector.h"
#include "runtime/weak_ref.h"

class KxNvViewPoint;
class KxOaClipPlaneSet;
class KxOaFragment;
class KxOaGroup;
class KxOaInstanceLink;
class KxOaNode;
class KxOaPartition;
class KxOaPath;
class KxOpAnimView;
class KxOpSavedItem;
class KxOpAnonView;
class KxOpElement;
class KxOpElementClass;
class KxOpFolderItem;
class KxOpKernelViewer;
class KxOpNotify;
class KxOpProgress;
class KxOpSelectionTreeInterfaceWatcher;
class KxOpScene;
class KxOpSceneRecord;
class KxOpSelection;
class KxOpState;
class KxUDeletable;
class KxUNameTable;

// The 32-bit change-flag word: one bit per watched element class, the undo and redo modifiers,
// document-wide bits and the object-notice bit.
class KX_API KxOpChangeFlags {
public:
    enum : uint32_t {
        eSavedViews = 0x1,
        eBackground = 0x2,
        eHeadlight = 0x4,
        eTemporaryTransform = 0x8,
        eSpeed = 0x10,
        eCulling = 0x20,
        eCurrentView = 0x100,
        ePlanView = 0x200,
        eSectionView = 0x400,
        eCurrentAnimation = 0x800,
        eUndo = 0x1000,
        eRedo = 0x2000,
        eOptions = 0x4000,
        eContent1 = 0x8000,
        eContent2 = 0x10000,
        eContent3 = 0x20000,
        eSelection = 0x40000,
        eShadSceneLights = 0x80000,
        eNodeChange1 = 0x100000,
        eNodeChange2 = 0x200000,
        eMaterialOverride = 0x1000000,
        eTransformOverride = 0x4000000,
        eDocumentWide = 0x20000000,
        eActiveViewer = 0x40000000,
        eObject = 0x80000000,

        eResetMask = 0x3fff8f3f,
        eSaveMask = 0x38000,
        eModifierMask = 0x3000,
        eNodeOverrideRefused = 0xf83fcff7,  // bits a kind 2 registration refuses
        eNodeRefused = 0xe7cfcfff,          // bits a kind 1 registration refuses
        eModifiedBits = 0x12d10000,
        eContentModifiedBits = 0x28000,
        eRedrawBits = 0x07c8000a,
    };
};

// What a registration is attached to.
enum KxOpRegistrationKind : int32_t {
    eKindMask = 0,
    eKindNode = 1,
    eKindNodeOverride = 2,
    eKindElementClass = 3,
    eKindObject = 4,
};

// What a registration is for: 0, 3 and 4 are watches, 1 and 2 locks.
enum KxOpRegistrationChannel : int32_t {
    eChannelChange = 0,
    eChannelLockNoUndo = 1,
    eChannelEdit = 2,
    eChannelLockTaken = 3,
    eChannelLockReleased = 4,
};

// One registration, allocated from the engine allocator and owned by its state. The fields after
// object are the state's bookkeeping.
struct KX_API KxOpStateRegistration {
    uint32_t flags;      // change bits without the modifiers
    int32_t channel;     // a lock whose channel became 0 is dead and awaits removal
    KxOpNotify* notify;  // a watch whose notify became null is dead
    KxOpElementClass* elementClass;
    int32_t kind;
    void* object;

    KxOpState* owner;
    uint64_t serial;                        // registration order
    KxOpStateRegistration* nextWithObject;  // the state's chain of watches on the same object
    int32_t list;                           // 1 in the watch list, 2 in the lock list
};

// The edit state of a document. Every operation here is trivial: the document kernel is the one
// full implementation. It also runs the nested progress of long operations.
class KX_API KxOpState : public KxUWeakReferenceTarget {
public:
    // The component "KxOpState": weak references and names for every state.
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    KxOpState();
    KxOpState(const KxOpState&) = delete;
    KxOpState& operator=(const KxOpState&) = delete;

    virtual KxOaPartition* GetScene() { return nullptr; }
    virtual void BeginEdit(const char16_t*) {}
    virtual void EndEdit() {}
    // A named outer edit: everything inside, edits included, becomes one undo step at its end.
    virtual void BeginEditGroup(const char16_t* name) { BeginEdit(name); }
    virtual void EndEditGroup() { EndEdit(); }
    // The user interface may hold its updates while a saved view is being selected; nothing here,
    // the application fills it.
    virtual void BeginUserInterfaceUpdate(KxOpSavedItem*, int32_t) {}
    virtual void EndUserInterfaceUpdate() {}
    virtual KxOaClipPlaneSet* GetClipPlanes() { return nullptr; }
    virtual KxOpAnimView* GetCurrentAnimation() { return nullptr; }
    virtual KxOpAnonView* GetSectionView() { return nullptr; }
    virtual KxOpAnonView* GetPlanView() { return nullptr; }
    virtual KxOpKernelViewer* GetPrimaryViewer() { return nullptr; }
    virtual KxOpSelection* GetSelection() { return nullptr; }
    // Out emptied, then each model's root occurrence in model order (kernel_selection.cpp).
    void SelectAllRoots(KxOpSelection* out);
    virtual int32_t GetElementClassCount() { return 0; }
    virtual int32_t GetModelCount() { return -1; }
    virtual KxOaNode* GetModelRoot(int32_t) { return nullptr; }
    // The first link of the model's root node; null outside the models.
    virtual KxOaInstanceLink* GetModelRootLink(int32_t) { return nullptr; }
    virtual int32_t GetModelIndexOfPath(const KxOaPath*) { return -1; }
    virtual KxOaGroup* GetModelRootGroupOfPath(KxOaInstanceLink*) { return nullptr; }
    // The partition a path lies in (the nearest one up that is no container), with its linear
    // units; null, units untouched, without one.
    virtual KxOaPartition* GetPartitionOfPath(KxOaInstanceLink*, int32_t*) { return nullptr; }
    // The index of the model partition a path lies in (-1 for none) and the root path of a model.
    virtual int32_t GetPartitionIndexOfPath(KxOaInstanceLink*) { return -1; }
    virtual KxOaInstanceLink* GetPartitionRootPath(int32_t) { return nullptr; }
    virtual int32_t GetDocumentLinearUnits() { return 0; }
    virtual ~KxOpState();
    virtual KxOaPartition* GetRootPartition() { return nullptr; }
    virtual KxOaPartition* GetOverlayPartition() { return nullptr; }
    virtual KxOpSceneRecord* GetSceneSet() { return nullptr; }
    virtual KxOpScene* GetModelSource(int32_t) { return nullptr; }
    virtual KxOpFolderItem* GetSavedViewsRoot() { return nullptr; }
    // The registered selection-tree interfaces; null for a kernel that keeps none.
    virtual KxOpSelectionTreeInterfaceWatcher* GetSelectionTreeWatcher() { return nullptr; }
    virtual KxNvViewPoint* GetCurrentViewpoint() { return nullptr; }
    virtual KxOpElement* GetElement(int32_t) { return nullptr; }
    virtual KxOpElement* GetElementForEdit(int32_t, KxOpStateRegistration*) { return nullptr; }
    virtual void ResetElementFromModels(int32_t, KxOpStateRegistration*) {}
    virtual int32_t DeleteElement(int32_t, KxOpStateRegistration*) { return 0; }
    virtual KxOpStateRegistration* WatchObject(void*, int32_t, KxOpNotify*) { return nullptr; }
    virtual KxOpStateRegistration* WatchElementClass(KxOpElementClass*, int32_t, KxOpNotify*, uint32_t) {
        return nullptr;
    }
    virtual KxOpStateRegistration* WatchNodeOverride(KxOaNode*, uint32_t, int32_t, KxOpNotify*) {
        return nullptr;
    }
    // A kind 2 registration whose object is one fragment; it refuses what a node override refuses.
    virtual KxOpStateRegistration* WatchFragment(KxOaFragment*, uint32_t, int32_t, KxOpNotify*) {
        return nullptr;
    }
    virtual KxOpStateRegistration* WatchNode(KxOaNode*, uint32_t, int32_t, KxOpNotify*) { return nullptr; }
    virtual KxOpStateRegistration* Watch(uint32_t, int32_t, KxOpNotify*) { return nullptr; }
    virtual void FireChange(KxOpStateRegistration*, uint32_t) {}
    // 0 when the registration was found and released. A state without registrations finds none.
    virtual int32_t Release(KxOpStateRegistration*) { return 1; }
    // The base makes a progress that shows nothing and destroys through the virtual destructor.
    virtual KxOpProgress* CreateProgress(const char16_t* text, const char16_t* title);
    virtual void DestroyProgress(KxOpProgress* progress);

    // Nested progress: levels opened by BeginProgress and steps opened by BeginProgressStep share
    // one progress object, made by the first level and destroyed by closing the last (unless kept).
    KxOpProgress* BeginProgress(bool keep, const char16_t* text, const char16_t* title);
    void BeginProgressStep(double fraction, const char16_t* text);
    void EndProgress();
    void EndProgressStep();
    void AbortProgress();
    KxOpProgress* GetProgress() const { return m_progress; }
    int32_t GetProgressDepth() const { return m_progressLevels.GetLength(); }

    KxUNameTable* GetNameTable() const { return m_names; }
    // Destroyed with the state; replacing it destroys the previous one.
    void SetOwnedObject(KxUDeletable* object);

    // The state of the protocol call in progress; the kernel makes itself current for the duration.
    static KxOpState* GetCurrent();
    static void SetCurrent(KxOpState* state);

private:
    enum : int32_t { eLevelProgress = 0, eLevelStep = 1 };

    KxUNameTable* m_names;
    KxOpProgress* m_progress = nullptr;
    KxUIntVector m_progressLevels;
    bool m_keepProgress = false;
    KxUDeletable* m_owned = nullptr;
};
