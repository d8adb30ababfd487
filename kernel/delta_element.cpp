// Delta elements: which delta an undo record carries for each purpose, and how applying one keeps
// its reverse on the other side.
#include "kernel/delta_element.h"

#include "kernel/element_context.h"
#include "kernel/model_action.h"
#include "storage/object_stream.h"

namespace {

// The two bits add up in the record's leading code: with 3 the state comes first and the delta
// after it.
constexpr uint32_t kHasState = 1;
constexpr uint32_t kHasDelta = 2;

}  // namespace

KxOpDelta::~KxOpDelta() = default;

void KxOpDelta::ApplyModelAction(KxOpModelAction&) {}

void KxOpDelta::OnLock(KxOpKernel*, KxOpElementTableContext*) {}

KxOpDeltaElement::~KxOpDeltaElement() {
    ClearDeltas();
}

void KxOpDeltaElement::ApplyModelActionToState(KxOpModelAction&) {}

void KxOpDeltaElement::CheckIndex(bool, bool) {}

// Frees what the slot owned, then stores the new pointer; null just empties the slot. An equal
// pointer is not deleted, since the slot would then point at a freed object.
void KxOpDeltaElement::Replace(KxOpDelta** slot, KxOpDelta* delta) {
    if (*slot != delta) delete *slot;
    *slot = delta;
}

// Pending is the delta to apply; other is the slot whose old content goes into the record and
// which then receives the reverse. An undo replay, for instance, applies undoDelta and leaves its
// reverse in redoDelta. For other purposes both out pointers stay unset.
bool KxOpDeltaElement::PairOf(int32_t purpose, KxOpDelta*** pending, KxOpDelta*** other) {
    switch (purpose) {
        case KxOpElementRWContext::ePurposeUndo:
            *pending = &editDelta;
            *other = &undoDelta;
            return true;
        case KxOpElementRWContext::ePurposeUndoReplay:
            *pending = &undoDelta;
            *other = &redoDelta;
            return true;
        case KxOpElementRWContext::ePurposeRedoReplay:
            *pending = &redoDelta;
            *other = &undoDelta;
            return true;
        default:
            return false;
    }
}

void KxOpDeltaElement::Write(KxOpElementWriteContext& context, int32_t flags) {
    KxOpDelta** pending;
    KxOpDelta** other;
    if (!PairOf(context.purpose, &pending, &other)) {
        WriteState(context, flags);
        return;
    }
    KxUWriteStream* stream = context.GetStream();
    if (*pending) {
        stream->WriteUInt32(*other ? kHasDelta : 0);
        // The old reverse has to be written before the new one replaces it below, because Replace
        // deletes it.
        if (*other) (*other)->Write(context);
        // The slot is emptied before the change is applied, so it never points at a delta that is
        // deleted. The delete is skipped when ApplyDelta reuses the object for its reverse.
        KxOpDelta* change = *pending;
        *pending = nullptr;
        KxOpDelta* reverse = ApplyDelta(change);
        if (change != reverse) delete change;
        Replace(other, reverse);
    } else {
        // With no pending delta there is no change to reverse, so the full state travels and the
        // other delta moves out into the record: code 3 with one, 1 without.
        stream->WriteUInt32(*other ? kHasState | kHasDelta : kHasState);
        WriteState(context, flags);
        if (*other) {
            (*other)->Write(context);
            Replace(other, nullptr);
        }
    }
    // A new edit leaves nothing to redo.
    if (context.purpose == KxOpElementRWContext::ePurposeUndo) Replace(&redoDelta, nullptr);
}

// A delta read here lands in the slot that Write leaves empty for the same purpose, so an undo
// replay refills undoDelta. Code 0 changes neither the state nor the deltas.
void KxOpDeltaElement::Read(KxOpElementReadContext& context, int32_t flags) {
    KxOpDelta** target;
    KxOpDelta** other;
    if (!PairOf(context.purpose, &target, &other)) {
        ReadState(context, flags);
        ClearDeltas();
        return;
    }
    KxUReadStream* stream = context.GetStream();
    const uint32_t code = stream->ReadUInt32();
    if (!stream->error && (code & kHasState)) ReadState(context, flags);
    if (!stream->error && (code & kHasDelta)) {
        if (!*target) *target = CreateDelta();
        (*target)->Read(context);
    }
    if (stream->error) ClearDeltas();
}

void KxOpDeltaElement::ApplyModelAction(KxOpModelAction& action) {
    // Filtering still goes on to the state; only collecting can stop early, when a pending delta
    // means the state will not be written.
    if (action.kind == KxOpModelAction::eFilter) ClearDeltas();
    if (action.kind == KxOpModelAction::eCollect && action.context) {
        KxOpDelta** pending;
        KxOpDelta** other;
        if (PairOf(action.context->purpose, &pending, &other)) {
            if (*other) (*other)->ApplyModelAction(action);
            if (*pending) return;
        }
    }
    ApplyModelActionToState(action);
}

KxOpDelta* KxOpDeltaElement::NewEditDelta() {
    Replace(&editDelta, CreateDelta());
    return editDelta;
}

bool KxOpDeltaElement::TakeDelta(int32_t mode) {
    // The previous notify delta goes even when the call then answers false.
    Replace(&notifyDelta, nullptr);
    KxOpDelta** picked = mode == 1 ? &editDelta : mode == 2 ? &undoDelta : mode == 3 ? &redoDelta : nullptr;
    if (!picked || !*picked) return false;
    KxOpDelta* change = *picked;
    *picked = nullptr;
    notifyDelta = ApplyDelta(change);
    if (notifyDelta != change) delete change;
    return true;
}

KxOpDelta* KxOpDeltaElement::GetDelta(int32_t mode) const {
    switch (mode) {
        case 1:
            return editDelta;
        case 2:
            return undoDelta;
        case 3:
            return redoDelta;
        default:
            return nullptr;
    }
}

KxOpDelta* KxOpDeltaElement::GetLockDelta(int32_t mode) const {
    if (mode == 1 || mode == 3) return undoDelta;
    return mode == 2 ? redoDelta : nullptr;
}

void KxOpDeltaElement::ClearDeltas() {
    Replace(&editDelta, nullptr);
    Replace(&redoDelta, nullptr);
    Replace(&undoDelta, nullptr);
    Replace(&notifyDelta, nullptr);
}

void KxOpDeltaElement::ClearNotifyDelta() {
    Replace(&notifyDelta, nullptr);
}
