// The dispatch index over a state's watch list. Mask watches sit in one bucket per (channel, bit)
// in registration order; object watches form one chain per object through their nextWithObject
// link, also in registration order. A dispatch merges the buckets it needs by serial number.
#include "kernel/watch_index.h"

#include <algorithm>

#include "kernel/state.h"

namespace {

bool WatchIndexIsMask(const KxOpStateRegistration* watch) {
    return watch->kind == eKindMask;
}

}  // namespace

// Gives the first index into m_byBit. For any other channel the result is -1, on which Add and
// Remove skip mask watches and Gather returns nothing, not even object watches.
int32_t KxOpWatchIndex::ChannelSlot(int32_t channel) {
    switch (channel) {
        case eChannelChange:
            return 0;
        case eChannelLockTaken:
            return 1;
        case eChannelLockReleased:
            return 2;
        default:
            return -1;
    }
}

// Files the watch under its present kind, channel, flags and object. Remove searches by the same
// fields, so they must not change while it is indexed. An object watch already in a chain must not
// be added again, because clearing its link would cut off those behind it.
void KxOpWatchIndex::Add(KxOpStateRegistration* watch) {
    watch->nextWithObject = nullptr;
    if (WatchIndexIsMask(watch)) {
        const int32_t slot = ChannelSlot(watch->channel);
        if (slot < 0) return;
        // Each pass clears the lowest set bit: flags 10 gives bit 1, then 10 & 9 = 8 gives bit 3,
        // then 0 ends the loop.
        for (uint32_t bits = watch->flags; bits; bits &= bits - 1)
            m_byBit[slot][__builtin_ctz(bits)].PushBack(watch);
        return;
    }
    // The dictionary slot serves as the first link, so an empty chain and a longer one take the
    // same walk to the end.
    void** head = m_byObject.SlotOfInt(reinterpret_cast<uintptr_t>(watch->object));
    KxOpStateRegistration** link = reinterpret_cast<KxOpStateRegistration**>(head);
    while (*link) link = &(*link)->nextWithObject;
    *link = watch;
}

void KxOpWatchIndex::Remove(KxOpStateRegistration* watch) {
    if (WatchIndexIsMask(watch)) {
        const int32_t slot = ChannelSlot(watch->channel);
        if (slot < 0) return;
        for (uint32_t bits = watch->flags; bits; bits &= bits - 1) {
            Bucket& bucket = m_byBit[slot][__builtin_ctz(bits)];
            const int32_t at = bucket.IndexOf(watch);
            if (at >= 0) bucket.EraseAt(at);
        }
        return;
    }
    const uintptr_t key = reinterpret_cast<uintptr_t>(watch->object);
    void** head = m_byObject.FindIntSlot(key);
    if (!head) return;
    KxOpStateRegistration** link = reinterpret_cast<KxOpStateRegistration**>(head);
    while (*link && *link != watch) link = &(*link)->nextWithObject;
    if (*link) *link = watch->nextWithObject;
    // With its last watch gone the object loses its key too.
    if (!*head) m_byObject.EraseInt(key);
}

// The watches themselves are untouched and may keep old links; Add resets the link when one is
// filed again.
void KxOpWatchIndex::Clear() {
    for (Bucket(&channel)[32] : m_byBit)
        for (Bucket& bucket : channel) bucket.Resize(0);
    m_byObject.Clear();
}

void KxOpWatchIndex::Gather(uint32_t flags, int32_t channel, bool byBits, void* object,
                            KxUPtrVector<KxOpStateRegistration>* out) const {
    out->Resize(0);
    int32_t sources = 0;
    const int32_t slot = ChannelSlot(channel);
    if (slot < 0) return;
    if (byBits) {
        for (uint32_t bits = flags; bits; bits &= bits - 1) {
            const Bucket& bucket = m_byBit[slot][__builtin_ctz(bits)];
            if (bucket.IsEmpty()) continue;
            out->InsertRange(out->GetLength(), bucket.Begin(), bucket.End());
            ++sources;
        }
    }
    // The whole chain is taken whatever channel its watches have, so the caller has to filter.
    if (object) {
        void* head = nullptr;
        if (m_byObject.FindInt(reinterpret_cast<uintptr_t>(object), &head) && head) {
            for (KxOpStateRegistration* w = static_cast<KxOpStateRegistration*>(head); w;
                 w = w->nextWithObject)
                out->PushBack(w);
            ++sources;
        }
    }
    // A single bucket or chain is already in order and free of repeats.
    if (sources < 2) return;
    // A mask watch on several bits sits in several buckets: merge by registration order, once each.
    KxOpStateRegistration** first = out->Begin();
    KxOpStateRegistration** last = out->End();
    // A watch on bits 0 and 3 gathered with flags 9 is in the list twice. Sorting by serial makes
    // the two entries neighbours, which std::unique needs; this relies on serials being distinct.
    std::sort(first, last, [](const KxOpStateRegistration* a, const KxOpStateRegistration* b) {
        return a->serial < b->serial;
    });
    out->Resize(int32_t(std::unique(first, last) - first));
}
