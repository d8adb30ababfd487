#pragma once
#include "runtime/dict.h"
#include "runtime/vector.h"

struct KxOpStateRegistration;

// Finds the watches a dispatch may deliver to without walking the whole watch list: mask watches
// by channel and change bit, every other watch by the object it is attached to. Candidates come
// out in registration order, each once; the caller still applies every skip rule to them.
class KxOpWatchIndex {
public:
    KxOpWatchIndex() = default;
    KxOpWatchIndex(const KxOpWatchIndex&) = delete;
    KxOpWatchIndex& operator=(const KxOpWatchIndex&) = delete;

    void Add(KxOpStateRegistration* watch);
    void Remove(KxOpStateRegistration* watch);
    void Clear();

    // The mask watches of the channel sharing a bit with flags (when byBits is set) and the
    // watches on object (when it is not null).
    void Gather(uint32_t flags, int32_t channel, bool byBits, void* object,
                KxUPtrVector<KxOpStateRegistration>* out) const;

private:
    using Bucket = KxUPtrVector<KxOpStateRegistration>;
    static int32_t ChannelSlot(int32_t channel);  // -1 for the lock channels

    Bucket m_byBit[3][32];
    KxUDict m_byObject;  // object -> first watch of its chain, in registration order
};
