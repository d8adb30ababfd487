#pragma once
#include "runtime/api.h"
#include "runtime/vector.h"

class KxOaPartitionPropsReadChunkImpl;

// The loaded content of one sheet, as the sheet holds it: whoever loaded it answers which page
// stores (the paging records the model partitions read their properties through) it still needs.
class KX_API KxOpLoadedSheet {
public:
    KxOpLoadedSheet() = default;
    KxOpLoadedSheet(const KxOpLoadedSheet&) = delete;
    KxOpLoadedSheet& operator=(const KxOpLoadedSheet&) = delete;
    virtual ~KxOpLoadedSheet() = default;

    virtual bool UsesPageStore(const KxOaPartitionPropsReadChunkImpl* store) = 0;
    // The vector is emptied first.
    virtual void CollectPageStores(KxUPtrVector<KxOaPartitionPropsReadChunkImpl>* out) = 0;
};
