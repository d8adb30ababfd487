// The kernel's side of the state protocol: registrations, conflicts between locks, the edit
// bracket with its coalescing, change processing and dispatch. Registrations live in two vectors
// in registration order; a dispatch takes its candidates from the watch index, which yields the
// same watches in the same order as a walk of the whole list would. Nothing is freed while a
// dispatch runs or while a call still uses the registration it was handed: such removals only mark
// the registration dead, and the last one out removes the dead.
#include "kernel/kernel.h"

#include <new>

#include "kernel/auto_lock.h"
#include "kernel/input_hook.h"
#include "kernel/kernel_busy.h"
#include "kernel/kernel_progress.h"
#include "kernel/next_comment_id_element.h"
#include "kernel/notify.h"
#include "kernel/state_hooks.h"
#include "runtime/memory.h"
#include "runtime/sys_error.h"
#include "scene/partition.h"

namespace {

// These bits are stripped from the flags a registration stores, and Deliver passes them on to a
// watcher whether or not it asked for them.
constexpr uint32_t kKernelModifiers = KxOpChangeFlags::eModifierMask;

}  // namespace

// Keeps the registrations a call was handed alive until it returns.
class KxOpKernel::Hold {
public:
    explicit Hold(KxOpKernel* kernel) : m_kernel(kernel) { ++kernel->m_holdDepth; }
    // The count has to fall before the test; otherwise the outermost Hold would still count itself
    // as a reason to defer, and the dead registrations would stay in the lists.
    ~Hold() {
        --m_kernel->m_holdDepth;
        if (!m_kernel->IsDeferring()) m_kernel->RemoveDead();
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    KxOpKernel* m_kernel;
};

// Packs the arguments of DispatchGuarded behind the single pointer that the callback takes. It
// lives on the stack of Dispatch and must not be kept beyond that call.
struct KxOpKernel::DispatchCall {
    KxOpKernel* kernel;
    KxOpStateRegistration* registration;
    uint32_t flags;
    int32_t channel;
    int32_t mode;
};

KxOpKernel::KxOpKernel(KxOpKernelViewer* primaryViewer) : m_primaryViewer(primaryViewer) {
    // The document's partitions and every model it loads live in the scene graph.
    KxOaPartition::Initialise();
    m_rootPartition = new KxOaPartition(KxOaPartition::kContainer);
    m_rootPartition->AddRef();
    m_overlayPartition = new KxOaPartition(eOverlayPartitionKind);
    // The overlay hangs below the root and takes no reference of its own here, so the destructor
    // releases the root alone and merely clears the overlay pointer.
    m_rootPartition->AddChild(m_overlayPartition);
    m_rootPartition->UpdateHierarchy(1, nullptr);
    // The pending change is a registration held by value, in neither list. Copies of it can go
    // through ProcessChange like a real one, which is how coalesced changes are flushed.
    m_pending = KxOpStateRegistration{};
    m_pending.owner = this;
    ResetPending();
    // Idle applies the options changed after the document was made.
    m_seenOptionChanges = GlobalOptionChanges(0);
    for (int32_t& entry : m_bitToClass) entry = -1;
    const int32_t count = KxOpElementClass::GetCount();
    for (int32_t i = 0; i < count; ++i) {
        const KxOpElementClass* record = KxOpElementClass::Get(i);
        // Maps the position of a class's notify bit to the class index: a notifyBit of 0x40 fills
        // entry 6. If two classes share a bit, the one with the higher index wins. Bits without a
        // class keep -1.
        if (record && record->notifyBit) m_bitToClass[__builtin_ctz(record->notifyBit)] = i;
    }
    ClearSceneRecord(&m_sceneRecord, nullptr);
    m_classSets[eUndoSet] = KxOpElementClassSet(
        [](int32_t index, void* kernel) { return DefaultClassSetBit(eUndoSet, index, kernel); }, this);
    m_classSets[eDocumentSet] = KxOpElementClassSet(
        [](int32_t index, void* kernel) { return DefaultClassSetBit(eDocumentSet, index, kernel); }, this);
    m_classSets[eFileSetSet] = KxOpElementClassSet(
        [](int32_t index, void* kernel) { return DefaultClassSetBit(eFileSetSet, index, kernel); }, this);
}

KxOpKernel::~KxOpKernel() {
    if (m_heldPartition) KxOaBase::Release(m_heldPartition);
    m_heldPartition = nullptr;
    KxOpElementTable::DeleteAll(&m_reuseList.elements);
    ReleaseCurrentScene();
    // From here on AddRegistration returns null, Release returns 1 and FireChange does nothing.
    // Holders that react to the loss notices below therefore cannot touch the lists being taken
    // apart. The scene is released before this, while registrations still work normally.
    m_destroying = true;
    // Every holder learns that its registrations go, so watchers that outlive the document end
    // detached and auto locks release nothing.
    KxUPtrVector<KxOpStateRegistration> locks;
    KxUPtrVector<KxOpStateRegistration> watches;
    locks.Swap(m_locks);
    watches.Swap(m_watches);
    m_watchIndex.Clear();
    for (int32_t i = 0; i < locks.GetLength(); ++i) {
        KxOpStateRegistration* lock = locks[i];
        // A lock with channel 0 was already released or taken from its holder and only waits to be
        // freed, so its holder gets no further notice. Locks without a notify have nobody to tell.
        if (lock->channel != 0 && lock->notify) lock->notify->OnRegistrationLost(lock);
        FreeRegistration(lock);
    }
    for (int32_t i = 0; i < watches.GetLength(); ++i) {
        KxOpStateRegistration* watch = watches[i];
        if (watch->notify) watch->notify->OnRegistrationLost(watch);
        FreeRegistration(watch);
    }
    DiscardUndo();
    m_sceneRecord.Clear();
    KxOaBase::Release(m_rootPartition);
    m_rootPartition = nullptr;
    m_overlayPartition = nullptr;
    m_reuseList.DeleteModels();
    for (int32_t i = 0; i < m_scratch.GetLength(); ++i) delete m_scratch[i];
    KxOaPartition::Terminate();
}

KxOpStateRegistration* KxOpKernel::NewRegistration(uint32_t flags, int32_t channel, KxOpNotify* notify,
                                                   int32_t kind, void* object) {
    void* block = KxUMemory::Alloc(sizeof(KxOpStateRegistration), 8, 0);
    return new (block) KxOpStateRegistration{flags,  channel, notify,         nullptr, kind,
                                             object, this,    m_nextSerial++, nullptr, 0};
}

void KxOpKernel::FreeRegistration(KxOpStateRegistration* registration) {
    // The memory comes from KxUMemory and the object from placement new, so the destructor is run
    // by hand and the block goes back with the same size and alignment that NewRegistration asked
    // for.
    registration->~KxOpStateRegistration();
    KxUMemory::Free(registration, sizeof(KxOpStateRegistration), 8);
}

// Channel 1 means that nothing is pending and 2 that a coalesced change waits. The mask kind
// without object or element class matters: a flush built from this reaches mask watches only, and
// ProcessChange finds no element to mark.
void KxOpKernel::ResetPending() {
    m_pending.flags = 0;
    m_pending.channel = 1;
    m_pending.notify = nullptr;
    m_pending.elementClass = nullptr;
    m_pending.kind = eKindMask;
    m_pending.object = nullptr;
}

KxOpElementClass* KxOpKernel::ClassOfBits(uint32_t bits) const {
    if (!bits) return nullptr;
    // The lowest set bit decides: bits 0x48 look up entry 3 and ignore bit 6.
    return KxOpElementClass::Get(m_bitToClass[__builtin_ctz(bits)]);
}

bool KxOpKernel::HasEditLock() const {
    // Locks that are dead but not yet removed have channel 0 and so do not count.
    for (int32_t i = 0; i < m_locks.GetLength(); ++i)
        if (m_locks[i]->channel == eChannelEdit) return true;
    return false;
}

KxOpElement* KxOpKernel::GetElement(int32_t classIndex) {
    return KxOpElementTable::Get(&m_sceneRecord.elements, classIndex);
}

// Creates the element if needed, but only against a fitting edit lock. That is a lock on the class
// itself, or a mask lock whose flags equal the class's notify bit exactly. The second form exists
// because WatchElementClass registers always-existing classes of notify kind 0 by bit, without an
// object. A document lock over several bits does not qualify.
KxOpElement* KxOpKernel::GetElementForEdit(int32_t classIndex, KxOpStateRegistration* lock) {
    KxOpElementClass* record = KxOpElementClass::Get(classIndex);
    if (!record || !lock || lock->channel != eChannelEdit) return nullptr;
    const bool classLock = lock->kind == eKindElementClass && lock->object == record;
    const bool bitLock = lock->kind == eKindMask && record->notifyKind == 0 && record->notifyBit &&
                         lock->flags == record->notifyBit;
    if (!classLock && !bitLock) return nullptr;
    return KxOpElementTable::GetOrCreate(&m_sceneRecord.elements, classIndex);
}

// Stricter than GetElementForEdit: a lock held by notify bit is not enough here. The result 1 says
// that the lock was accepted, not that an element was there to delete.
int32_t KxOpKernel::DeleteElement(int32_t classIndex, KxOpStateRegistration* lock) {
    KxOpElementClass* record = KxOpElementClass::Get(classIndex);
    if (!record || !lock || lock->channel != eChannelEdit || lock->kind != eKindElementClass ||
        lock->object != record)
        return 0;
    KxOpElementTable::Delete(&m_sceneRecord.elements, classIndex);
    return 1;
}

namespace {

// Per class set: the class flag that makes a class a candidate, and the one that lets it switch.
constexpr int32_t kClassSetFlag[] = {KxOpElementClass::eUndo, KxOpElementClass::eSavedInDocuments,
                                     KxOpElementClass::eSavedInFileSets};
// Both tables are indexed by the set number, so their order has to match eUndoSet, eDocumentSet
// and eFileSetSet as well as the cases 0, 1 and 2 of IsClassInSet.
constexpr int32_t kClassSetSwitch[] = {KxOpElementClass::eUndoSwitchable,
                                       KxOpElementClass::eDocumentSaveSwitchable,
                                       KxOpElementClass::eFileSetSaveSwitchable};

}  // namespace

// Supplies the initial membership of a class: one without the set's candidate flag stays out, and
// for the others IsClassInSet derives the default from the class flags.
int32_t KxOpKernel::DefaultClassSetBit(int32_t set, int32_t classIndex, void* kernel) {
    const KxOpElementClass* record = KxOpElementClass::Get(classIndex);
    if (!record || !(record->flags & kClassSetFlag[set])) return 0;
    return static_cast<KxOpKernel*>(kernel)->IsClassInSet(set, classIndex);
}

bool KxOpKernel::IsInClassSet(int32_t set, int32_t classIndex) {
    if (set < 0 || set >= eClassSetCount) return false;
    m_classSets[set].Update();
    return m_classSets[set].Test(classIndex);
}

void KxOpKernel::SetClassInSet(int32_t set, int32_t classIndex, bool on) {
    const KxOpElementClass* record = KxOpElementClass::Get(classIndex);
    // A class without the switch flag keeps its present membership; the request is dropped
    // silently.
    if (!record || !(record->flags & kClassSetSwitch[set])) return;
    m_classSets[set].Update();
    m_classSets[set].Set(classIndex, on);
}

void KxOpKernel::SetClassInUndoSet(int32_t classIndex, bool on) {
    SetClassInSet(eUndoSet, classIndex, on);
}

void KxOpKernel::SetClassInDocumentSet(int32_t classIndex, bool on) {
    SetClassInSet(eDocumentSet, classIndex, on);
}

void KxOpKernel::SetClassInFileSetSet(int32_t classIndex, bool on) {
    SetClassInSet(eFileSetSet, classIndex, on);
}

bool KxOpKernel::IsClassInSet(int32_t set, int32_t classIndex) {
    const KxOpElementClass* record = KxOpElementClass::Get(classIndex);
    if (!record) return false;
    switch (set) {
        case 0:
            return KxOpElementClass::IsUndoOnByDefault(record->flags);
        case 1:
            return KxOpElementClass::IsDocumentSaveOnByDefault(record->flags);
        case 2:
            return KxOpElementClass::IsFileSetSaveOnByDefault(record->flags);
        default:
            return false;
    }
}

bool KxOpKernel::IsClassChanged(int32_t classIndex) const {
    if (classIndex < 0 || classIndex / 32 >= m_changedClasses.GetLength()) return false;
    // One bit per class in 32-bit words: class 37 is bit 5 of word 1. The cast to unsigned keeps
    // the shift from dragging the sign bit along. Classes beyond the end of the vector count as
    // unchanged.
    return (uint32_t(m_changedClasses[classIndex / 32]) >> (classIndex % 32)) & 1u;
}

void KxOpKernel::MarkClassChanged(int32_t classIndex) {
    if (classIndex < 0) return;
    // The vector grows only as far as the highest class marked: marking class 70 gives it at least
    // three words.
    if (classIndex / 32 >= m_changedClasses.GetLength()) m_changedClasses.Resize(classIndex / 32 + 1);
    m_changedClasses[classIndex / 32] =
        int32_t(uint32_t(m_changedClasses[classIndex / 32]) | (1u << (classIndex % 32)));
}

void KxOpKernel::ClearModifiedFlags() {
    m_changedClasses.Resize(0);
    m_contentModified = false;
    m_modified = false;
    m_modelTransformChanged = false;
    m_needsSave = false;
    m_modelsToRebuild = false;
}

// Like the other Watch methods, this also takes locks: with channel eChannelEdit or
// eChannelLockNoUndo, AddRegistration checks for conflicts and files the result among the locks.
// Null comes back when the request is refused.
KxOpStateRegistration* KxOpKernel::WatchObject(void* object, int32_t channel, KxOpNotify* notify) {
    if (!notify || !object) return nullptr;
    return AddRegistration(eKindObject, object, KxOpChangeFlags::eObject, channel, notify, false, false);
}

KxOpStateRegistration* KxOpKernel::WatchElementClass(KxOpElementClass* elementClass, int32_t channel,
                                                     KxOpNotify* notify, uint32_t flags) {
    if (!notify || !elementClass || (flags & ~kKernelModifiers)) return nullptr;
    // A class whose element always exists and whose notify kind is 0 is registered by bit alone.
    // Its watcher is then called through Notify instead of NotifyElementClass, and in an edit it
    // hears the coalesced flush rather than each single change.
    if ((elementClass->flags & KxOpElementClass::eAlwaysExists) && elementClass->notifyKind == 0)
        return AddRegistration(eKindMask, nullptr, flags | elementClass->notifyBit, channel, notify, false,
                               false);
    return AddRegistration(eKindElementClass, elementClass, flags | elementClass->notifyBit, channel, notify,
                           false, false);
}

KxOpStateRegistration* KxOpKernel::WatchNodeOverride(KxOaNode* node, uint32_t flags, int32_t channel,
                                                     KxOpNotify* notify) {
    if (!notify || (flags & KxOpChangeFlags::eNodeOverrideRefused)) return nullptr;
    return AddRegistration(eKindNodeOverride, node, flags, channel, notify, false, false);
}

KxOpStateRegistration* KxOpKernel::WatchFragment(KxOaFragment* fragment, uint32_t flags, int32_t channel,
                                                 KxOpNotify* notify) {
    if (!notify || !fragment || (flags & KxOpChangeFlags::eNodeOverrideRefused)) return nullptr;
    return AddRegistration(eKindNodeOverride, fragment, flags, channel, notify, false, false);
}

KxOpStateRegistration* KxOpKernel::WatchNode(KxOaNode* node, uint32_t flags, int32_t channel,
                                             KxOpNotify* notify) {
    if (!notify || (flags & KxOpChangeFlags::eNodeRefused)) return nullptr;
    return AddRegistration(eKindNode, node, flags, channel, notify, false, false);
}

KxOpStateRegistration* KxOpKernel::Watch(uint32_t flags, int32_t channel, KxOpNotify* notify) {
    if (!notify || (m_viewSync && (flags & KxOpChangeFlags::eCurrentView))) return nullptr;
    return AddRegistration(eKindMask, nullptr, flags, channel, notify, false, false);
}

KxOpStateRegistration* KxOpKernel::LockDocument(uint32_t flags, bool force) {
    // The lock has no notify, so nobody can be asked to give it up: ResolveConflicts refuses a
    // conflicting request even when that one is forced.
    return AddRegistration(eKindMask, nullptr, flags, eChannelEdit, nullptr, force, true);
}

// Common entry of all watches and locks. Locks pass the conflict check first and go to m_locks
// (list 2); the remaining channels go to m_watches (list 1) and the watch index. Release relies on
// that list number to find them again. Null means refused, with nothing registered.
KxOpStateRegistration* KxOpKernel::AddRegistration(int32_t kind, void* object, uint32_t flags,
                                                   int32_t channel, KxOpNotify* notify, bool force,
                                                   bool documentLock) {
    if (m_destroying || channel < eChannelChange || channel > eChannelLockReleased) return nullptr;
    BusyScope busy(this);
    Hold hold(this);
    const uint32_t stored = flags & ~kKernelModifiers;
    // Notify-held edit locks cover one change bit at most; the content bits are the kernel's own.
    if (channel == eChannelEdit && !documentLock &&
        (__builtin_popcount(stored) > 1 || (flags & KxOpChangeFlags::eSaveMask)))
        return nullptr;
    const bool lockChannel = channel == eChannelLockNoUndo || channel == eChannelEdit;
    if (lockChannel && !ResolveConflicts(kind, object, stored, channel, force, documentLock)) return nullptr;
    KxOpStateRegistration* registration = NewRegistration(stored, channel, notify, kind, object);
    if (channel == eChannelEdit) {
        // Gets the caller's full flags, not the stored ones, because the eUndo bit in them
        // suppresses the undo record. A lock without notify looks up its class only when the
        // kernel's own locks are to record undo.
        AddEditLock(registration, flags, notify != nullptr || m_ownLocksRecordUndo);
    } else if (channel == eChannelLockNoUndo) {
        registration->list = 2;
        m_locks.PushBack(registration);
    } else {
        registration->list = 1;
        m_watches.PushBack(registration);
        // The index has to mirror m_watches: dispatches find their candidates through it, and
        // whatever leaves the vector must be removed from it before being freed.
        m_watchIndex.Add(registration);
    }
    return registration;
}

bool KxOpKernel::ResolveConflicts(int32_t kind, void* object, uint32_t flags, int32_t channel, bool force,
                                  bool documentLock) {
    // Every conflicting lock is asked before any is dropped, so that a refusal changes nothing.
    KxUPtrVector<KxOpStateRegistration> conflicts;
    for (int32_t i = m_locks.GetLength() - 1; i >= 0; --i) {
        KxOpStateRegistration* r = m_locks[i];
        if (r->channel == 0) continue;
        bool conflict;
        if (documentLock) {
            conflict = (r->flags & flags) != 0;
        } else {
            // Two registrations overlap when they name the same element class, or when they share
            // a bit and their objects are compatible. With a common bit, object A conflicts with A
            // and with null, which stands for everything, but not with B.
            conflict = (kind == eKindElementClass && r->kind == eKindElementClass && r->object == object) ||
                       ((r->flags & flags) && (!r->object || !object || r->object == object));
        }
        // At least one side has to be an edit lock; two eChannelLockNoUndo locks on the same thing
        // coexist.
        if (!conflict || (channel != eChannelEdit && r->channel != eChannelEdit)) continue;
        // Force skips the question to the holder, but not the need for a holder.
        if (!r->notify || (!force && !r->notify->CanBreak(r))) return false;
        conflicts.PushBack(r);
    }
    for (int32_t i = 0; i < conflicts.GetLength(); ++i) {
        KxOpStateRegistration* r = conflicts[i];
        // A holder told earlier may have released this one meanwhile.
        if (m_locks.IndexOf(r) < 0 || r->channel == 0) continue;
        KxOpNotify* holder = r->notify;
        // The caller's Hold makes DropLock mark the lock instead of freeing it, so the pointer is
        // still good for the notice that follows. If the holder releases it in response, Release
        // sees channel 0 and returns 1.
        DropLock(r);
        holder->OnRegistrationLost(r);
    }
    return true;
}

void KxOpKernel::AddEditLock(KxOpStateRegistration* lock, uint32_t flags, bool findClass) {
    // Watchers hear of the lock before it enters m_locks. Inside an edit no such notice goes out,
    // just as Release sends none there.
    if (m_editDepth == 0) Dispatch(lock, lock->flags, eChannelLockTaken, eModeImmediate);
    if (findClass) {
        KxOpElementClass* record = lock->kind == eKindElementClass
                                       ? static_cast<KxOpElementClass*>(lock->object)
                                       : ClassOfBits(lock->flags);
        if (record) {
            bool recorded = false;
            // Undo is recorded unless the caller passed eUndo, the kernel has undo turned off or
            // the class is outside the undo set.
            if (!(flags & KxOpChangeFlags::eUndo) && !m_noUndo && IsInClassSet(eUndoSet, record->index))
                recorded = RecordLockUndo(lock, record);
            const bool delta = (record->flags & KxOpElementClass::eDeltaElement) != 0;
            // A delta element needs its delta started even when no undo was recorded; if recording
            // succeeded, this second start is skipped.
            if (!recorded && delta) TakeDelta(record);
            // ProcessChange and Release find the element through this field. A lock that never
            // gets it fires changes without marking an element as modified.
            lock->elementClass = record;
            if (delta && GetElement(record->index)) OnLockDelta(lock, record);
        }
    }
    lock->list = 2;
    m_locks.PushBack(lock);
}

void KxOpKernel::DropLock(KxOpStateRegistration* lock) {
    // While something may still use the lock, it stays in the list with channel 0, which the other
    // methods read as dead, and RemoveDead frees it later.
    if (IsDeferring()) {
        lock->channel = 0;
        m_hasDeadLocks = true;
        return;
    }
    const int32_t at = m_locks.IndexOf(lock);
    if (at >= 0) m_locks.EraseAt(at);
    FreeRegistration(lock);
}

void KxOpKernel::RemoveDead() {
    // The watch list is long and the lock list short: each is compacted only when it holds the dead.
    if (m_hasDeadWatches) {
        m_hasDeadWatches = false;
        // Compacts in place and keeps the registration order: live a, dead b, live c becomes a, c
        // with kept at 2. A watch is dead when its notify is null.
        int32_t kept = 0;
        for (int32_t i = 0; i < m_watches.GetLength(); ++i) {
            KxOpStateRegistration* watch = m_watches[i];
            if (watch->notify) {
                m_watches[kept++] = watch;
                continue;
            }
            m_watchIndex.Remove(watch);
            FreeRegistration(watch);
        }
        m_watches.Resize(kept);
    }
    if (m_hasDeadLocks) {
        m_hasDeadLocks = false;
        int32_t kept = 0;
        for (int32_t i = 0; i < m_locks.GetLength(); ++i) {
            KxOpStateRegistration* lock = m_locks[i];
            if (lock->channel != 0) {
                m_locks[kept++] = lock;
                continue;
            }
            FreeRegistration(lock);
        }
        m_locks.Resize(kept);
    }
}

// Returns 0 when the registration was given up and 1 when there was nothing to do: null, another
// kernel's, already dead, or the kernel going down.
int32_t KxOpKernel::Release(KxOpStateRegistration* registration) {
    if (!registration || registration->owner != this || m_destroying) return 1;
    if (registration->list == 1) {
        if (!registration->notify) return 1;
        if (IsDeferring()) {
            // Clearing notify is what takes effect at once: a dispatch already under way checks it
            // before each delivery and skips this watch, although it is still among the
            // candidates.
            registration->notify = nullptr;
            m_hasDeadWatches = true;
            return 0;
        }
        int32_t at = m_watches.GetLength() - 1;
        while (at >= 0 && m_watches[at] != registration) --at;
        if (at < 0) return 1;
        m_watches.EraseAt(at);
        m_watchIndex.Remove(registration);
        FreeRegistration(registration);
        return 0;
    }
    if (registration->list != 2 || registration->channel == 0 || m_locks.IndexOf(registration) < 0) return 1;
    // These locks go without notice to watchers, delta handling or an undo commit.
    if (registration->channel == eChannelLockNoUndo) {
        DropLock(registration);
        return 0;
    }
    Hold hold(this);
    // Read once, so that the notice and the commit below agree even if a watcher changes the edit
    // depth meanwhile.
    const bool outsideEdit = m_editDepth == 0;
    if (outsideEdit) Dispatch(registration, registration->flags, eChannelLockReleased, eModeImmediate);
    KxOpElementClass* record = registration->elementClass;
    if (record && (record->flags & KxOpElementClass::eDeltaElement)) ClearNotifyDelta(record);
    // A notice may have cost the lock to a conflicting one; it is dead then, and still held here.
    if (registration->channel != 0) DropLock(registration);
    // Inside an edit the commit is left to the outermost EndEdit, which makes it if no edit lock
    // remains by then.
    if (outsideEdit) CommitUndoRecord();
    return 0;
}

// For class and object registrations the caller's flags are ignored and replaced by what the
// registration stands for; the other kinds use them as given.
void KxOpKernel::FireChange(KxOpStateRegistration* registration, uint32_t flags) {
    if (!registration || registration->owner != this || m_destroying) return;
    Hold hold(this);
    uint32_t change = flags;
    if (registration->kind == eKindElementClass) {
        change = registration->flags;
    } else if (registration->kind == eKindObject) {
        change = KxOpChangeFlags::eObject;
    }
    if (m_editDepth == 0) {
        ProcessChange(registration, change, eModeImmediate);
        return;
    }
    // Within an edit, changes from one notify are merged. If A fires 0x1 and then 0x4, 0x5 is
    // pending for A; when B fires 0x2, A's 0x5 is flushed and 0x2 is pending for B. Returning to A
    // later starts a new merge.
    if (m_pending.channel == 1) {
        m_pending.notify = registration->notify;
        m_pending.flags = change;
        m_pending.channel = 2;
    } else if (m_pending.notify == registration->notify) {
        m_pending.flags |= change;
    } else {
        // The old source's changes go out first; the new source is pending before they do, so a
        // change fired while they are delivered coalesces instead of being overwritten.
        KxOpStateRegistration flush = m_pending;
        m_pending.notify = registration->notify;
        m_pending.flags = change;
        ProcessChange(&flush, flush.flags, eModeFlush);
    }
    // Besides being merged, each change goes out at once to the watches of its own object; mask
    // watches wait for the flush.
    ProcessChange(registration, change, eModeInEdit);
}

void KxOpKernel::BeginEdit(const char16_t* undoName) {
    // The first name given is kept; names from nested edits do not replace it while it is set.
    if (undoName && !m_undoName.GetData()) m_undoName.Assign(undoName);
    if (m_editDepth > 0) {
        ++m_editDepth;
        return;
    }
    // The pending change is emptied before the depth rises, and the event fires last, so changes
    // made by its handlers already belong to this edit and are merged.
    ResetPending();
    m_editDepth = 1;
    m_beginEditEvent.Fire(this);
}

void KxOpKernel::EndEdit() {
    if (m_editDepth <= 0) return;
    if (m_editDepth > 1) {
        --m_editDepth;
        return;
    }
    // Changes fired while the flush is delivered are still inside the edit: they go out too.
    while (m_pending.channel == 2) {
        KxOpStateRegistration flush = m_pending;
        // Emptied before the delivery, not after it: a change fired by a watcher then lands in the
        // fresh record and the loop sends it, instead of being wiped.
        ResetPending();
        ProcessChange(&flush, flush.flags, eModeFlush);
    }
    m_editDepth = 0;
    // With an edit lock still held the undo record stays open, and releasing that lock outside an
    // edit commits it.
    if (!HasEditLock()) CommitUndoRecord();
    m_endEditEvent.Fire(this);
}

int32_t KxOpKernel::ResultMessage(uint32_t code) {
    // Matches exact codes after the success bits are masked off, so a combination such as 64 and
    // 128 together falls through to message 8.
    switch (code & ~uint32_t(eResultSuccessMask)) {
        case 64:
            return 3;
        case 128:
        case 256:
            return 4;
        case 512:
            return 5;
        case 2048:
            return 7;
        case 4096:
            return 6;
        case 8192:
            return 57;
        case 0x4000:
            return 41;
        case 0x8000:
            return 43;
        default:
            return 8;
    }
}

// Returns the counter's value before any increase: at 5, advancing returns 5 and leaves 6. Without
// advancing, an existing element is read with no lock; if there is none, it is created under a
// lock first. 0 means failure, as when the lock is refused.
uint64_t KxOpKernel::AllocateId(uint64_t KxOpNextCommentIdElement::*counter, bool advance) {
    KxOpElementClass* record = KxOpNextCommentIdElement::GetClass();
    if (!record) return 0;
    if (!advance) {
        if (auto* element = static_cast<KxOpNextCommentIdElement*>(GetElement(record->index)))
            return element->*counter;
    }
    KxOpAutoLock lock = KxOpAutoLock::LockElementClass(record, this, 0, nullptr);
    auto* element = static_cast<KxOpNextCommentIdElement*>(
        lock.GetRegistration() ? GetElementForEdit(record->index, lock.GetRegistration()) : nullptr);
    if (!element) return 0;
    const uint64_t id = element->*counter;
    if (advance) ++(element->*counter);
    return id;
}

uint64_t KxOpKernel::AllocateCommentId(bool advance) {
    return AllocateId(&KxOpNextCommentIdElement::nextCommentId, advance);
}

uint64_t KxOpKernel::AllocateRedlineId(bool advance) {
    return AllocateId(&KxOpNextCommentIdElement::nextCommentId2, advance);
}

void KxOpKernel::BeginViewBatch() {
    if (m_viewBatchCount++ > 0) return;
    KxOpBusyHookBegin();
    KxOpInputHookBegin();
}

void KxOpKernel::EndViewBatch() {
    // The test for zero comes first, so a surplus call cannot push the count below zero. From 2
    // the call only counts down; from 1 it goes on and closes the batch.
    if (m_viewBatchCount == 0 || --m_viewBatchCount > 0) return;
    CommitUndoRecord();
    KxOpBusyHookEnd();
    KxOpInputHookEnd();
}

void KxOpKernel::FireDynamicSelect(void* value) {
    m_dynamicSelectEvent.value = value;
    m_dynamicSelectEvent.Fire(this);
    // Cleared so that the event does not keep the pointer after its handlers have run.
    m_dynamicSelectEvent.value = nullptr;
}

void KxOpKernel::FireViewerAttached(KxOpKernelViewer* viewer) {
    m_viewerAttachedEvent.viewer = viewer;
    m_viewerAttachedEvent.Fire(this);
}

void KxOpKernel::FireViewerDetached(KxOpKernelViewer* viewer) {
    m_viewerDetachedEvent.viewer = viewer;
    m_viewerDetachedEvent.Fire(this);
}

void KxOpKernel::ProcessChange(KxOpStateRegistration* registration, uint32_t flags, int32_t mode) {
    KxOpElementClass* record = registration->elementClass;
    if (m_undoMode == eUndoNormal) ClearHistoryForChange(record);
    // A change in an edit is processed twice, once in the edit and once in the flush. The view
    // part waits for the flush, so merged changes are applied together, while the marks below are
    // set at once and skipped in the flush.
    if (mode != eModeInEdit) ApplyViewChange(flags);
    if (mode != eModeFlush) {
        if (record) {
            if (KxOpElement* element = GetElement(record->index)) element->modified = true;
            // When ApplyModelElementChange takes care of the change, the class is not marked as
            // changed here.
            if (!ApplyModelElementChange(record) && (record->flags & KxOpElementClass::eMarksChanged)) {
                MarkClassChanged(record->index);
                m_needsSave = true;
            }
        }
        if (flags & KxOpChangeFlags::eModifiedBits) {
            m_modified = true;
            m_needsSave = true;
        }
        if (flags & KxOpChangeFlags::eContentModifiedBits) {
            m_contentModified = true;
            m_needsSave = true;
        }
    }
    // Added after the modified marks and just before dispatch, so that watchers can tell a change
    // replayed by undo or redo from an ordinary one.
    if (m_undoMode == eUndoUndoing) {
        flags |= KxOpChangeFlags::eUndo;
    } else if (m_undoMode == eUndoRedoing) {
        flags |= KxOpChangeFlags::eRedo;
    }
    Dispatch(registration, flags, eChannelChange, mode);
}

void KxOpKernel::Dispatch(KxOpStateRegistration* registration, uint32_t flags, int32_t channel,
                          int32_t mode) {
    // Watchers may fire changes that dispatch again. At the depth limit the notice is dropped
    // without a sign to the caller, which ends runaway recursion.
    if (!registration || m_dispatchDepth >= eMaxDispatchDepth) return;
    BusyScope busy(this);
    DispatchCall call{this, registration, flags, channel, mode};
    KxUSysInvokeCallback(&RunDispatch, &call);
}

void KxOpKernel::RunDispatch(void* data) {
    const DispatchCall* call = static_cast<const DispatchCall*>(data);
    call->kernel->DispatchGuarded(call->registration, call->flags, call->channel, call->mode);
}

KxUPtrVector<KxOpStateRegistration>* KxOpKernel::ScratchForDepth(int32_t depth) {
    while (m_scratch.GetLength() <= depth) m_scratch.PushBack(new KxUPtrVector<KxOpStateRegistration>);
    // Each nesting level has its own list, so a dispatch started by a watcher does not overwrite
    // the candidates the outer loop is still walking. The lists are held by pointer, so they stay
    // put when m_scratch grows, and are reused until the destructor deletes them.
    return m_scratch[depth];
}

void KxOpKernel::DispatchGuarded(KxOpStateRegistration* registration, uint32_t flags, int32_t channel,
                                 int32_t mode) {
    ++m_dispatchDepth;
    // The element itself hears of the change before any watcher, so watchers meet it already
    // updated by its own handler.
    if (registration->kind == eKindElementClass && registration->object) {
        const KxOpElementClass* record = static_cast<const KxOpElementClass*>(registration->object);
        if (KxOpElement* element = GetElement(record->index))
            element->OnClassChange(int32_t(flags & kKernelModifiers), channel);
    }
    KxOpNotify* source = registration->notify;
    // The source is skipped below so that it does not hear its own change. A flush compares the
    // saved notify pointer itself and does not call it.
    if (source && mode != eModeFlush) source = source->GetOwner();
    // The candidates are fixed now: watches added while delivering are not visited.
    KxUPtrVector<KxOpStateRegistration>* candidates = ScratchForDepth(m_dispatchDepth);
    m_watchIndex.Gather(flags, channel, mode != eModeInEdit, registration->object, candidates);
    void* const object = registration->object;
    for (int32_t i = 0; i < candidates->GetLength(); ++i) {
        KxOpStateRegistration* watch = (*candidates)[i];
        // Class watches are matched by their object further down, so they need no common bit.
        if (watch->kind != eKindElementClass && !(watch->flags & flags)) continue;
        if (watch->channel != channel || !watch->notify || watch->notify == source) continue;
        // Watches tied to an object need the same object, so a flush, which carries none, passes
        // them by. In an edit mask watches need one too, and as theirs is null they are skipped.
        // Together this gives object watches the single changes and mask watches the merged ones.
        if ((watch->kind != eKindMask || mode == eModeInEdit) && (!object || object != watch->object))
            continue;
        Deliver(watch, flags, channel);
    }
    // Lowered before the test, so that the outermost dispatch can remove what died during
    // delivery, unless a Hold is still open.
    --m_dispatchDepth;
    if (!IsDeferring()) RemoveDead();
}

void KxOpKernel::Deliver(KxOpStateRegistration* watch, uint32_t flags, int32_t channel) {
    // A watcher sees just the bits it asked for plus the modifiers: a change of 0x6 reaches a
    // watch on 0x2 as 0x2.
    const uint32_t delivered = flags & (watch->flags | kKernelModifiers);
    KxOpNotify* notify = watch->notify;
    switch (watch->kind) {
        case eKindMask:
            notify->Notify(delivered, channel);
            break;
        case eKindNode:
            notify->NotifyNode(static_cast<KxOaNode*>(watch->object), delivered, channel);
            break;
        case eKindNodeOverride:
            notify->NotifyNodeOverride(static_cast<KxOaNode*>(watch->object), delivered, channel);
            break;
        case eKindElementClass: {
            KxOpElementClass* record = static_cast<KxOpElementClass*>(watch->object);
            const uint32_t modifiers = flags & kKernelModifiers;
            KxOpDelta* delta = nullptr;
            // A delta is offered only for an existing delta element, and only when a change or a
            // newly taken lock is reported. In the remaining cases, or when no delta comes back,
            // the watcher gets the plain class notice.
            if ((record->flags & KxOpElementClass::eDeltaElement) && GetElement(record->index) &&
                (channel == eChannelChange || channel == eChannelLockTaken))
                delta = GetDispatchDelta(record, channel);
            if (delta) {
                notify->NotifyElement(record, delta, modifiers, channel);
            } else {
                notify->NotifyElementClass(record, modifiers, channel);
            }
            break;
        }
        case eKindObject:
            notify->NotifyObject(watch->object, channel);
            break;
        default:
            break;
    }
}
