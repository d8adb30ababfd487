#pragma once
#include "kernel/element.h"
#include "runtime/api.h"
#include "runtime/weak_ref.h"

class KxOpKernel;

// One reversible change of a delta element. Applying it to its element answers the reverse change
// (normally the same object, rewritten).
class KX_API KxOpDelta : public KxUWeakReferenceTarget {
public:
    KxOpDelta() = default;
    KxOpDelta(const KxOpDelta&) = delete;
    KxOpDelta& operator=(const KxOpDelta&) = delete;
    virtual ~KxOpDelta();

    // With a collecting action (kind 1) a delta adds the nodes or paths it refers to.
    virtual void ApplyModelAction(KxOpModelAction& action);
    // An edit lock was taken on the delta's class; the context names the class and the document's
    // elements.
    virtual void OnLock(KxOpKernel* document, KxOpElementTableContext* context);
    virtual void Write(KxOpElementWriteContext& context) = 0;
    virtual void Read(KxOpElementReadContext& context) = 0;
};

// An element whose changes travel as deltas. A normal edit fills the edit delta and takes an edit
// lock on the class, which applies it and keeps the reverse as the undo delta; the undo record of
// a step carries the previous step's reverse, so that each reverse is in one place only: in memory
// for the newest step, in the following step's record for older ones. Undo and redo move the
// reverses the other way. The element owns all four deltas.
class KX_API KxOpDeltaElement : public KxOpElement {
public:
    ~KxOpDeltaElement() override;

    // Undo records and replays carry a delta or the full state, with the other side's delta
    // (codes: 0 nothing, 1 state, 2 delta, 3 state and delta); documents, file sets and copies
    // carry the full state. A read that meets a stream error leaves no delta.
    void Write(KxOpElementWriteContext& context, int32_t flags) override;
    void Read(KxOpElementReadContext& context, int32_t flags) override;
    // A collecting action gathers the paths of what the matching write would carry; a filtering
    // one drops every delta first.
    void ApplyModelAction(KxOpModelAction& action) override;

    virtual KxOpDelta* CreateDelta() = 0;  // an empty delta of the class's kind
    virtual void ApplyModelActionToState(KxOpModelAction& action);
    virtual void WriteState(KxOpElementWriteContext& context, int32_t flags) = 0;
    virtual void ReadState(KxOpElementReadContext& context, int32_t flags) = 0;
    // Applies the change and answers its reverse; the element owns what it answers.
    virtual KxOpDelta* ApplyDelta(KxOpDelta* delta) = 0;
    // Elements keeping an index of their state may check it anew; nothing here.
    virtual void CheckIndex(bool a, bool b);

    // A fresh edit delta for the caller to fill, replacing one not applied yet.
    KxOpDelta* NewEditDelta();
    // Applies the delta of the undo mode (1 edit, 2 undo, 3 redo), its reverse kept as the notify
    // delta; false when there is none.
    bool TakeDelta(int32_t mode);
    KxOpDelta* GetDelta(int32_t mode) const;      // edit, undo or redo; null for other modes
    KxOpDelta* GetLockDelta(int32_t mode) const;  // undo for modes 1 and 3, redo for mode 2
    void ClearDeltas();
    void ClearNotifyDelta();

    KxOpDelta* editDelta = nullptr;
    KxOpDelta* redoDelta = nullptr;
    KxOpDelta* undoDelta = nullptr;
    KxOpDelta* notifyDelta = nullptr;

private:
    // The (pending, other) pair of an undo purpose; false for other purposes.
    bool PairOf(int32_t purpose, KxOpDelta*** pending, KxOpDelta*** other);
    static void Replace(KxOpDelta** slot, KxOpDelta* delta);
};
