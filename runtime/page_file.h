#pragma once
#include "runtime/vector.h"

class KxUPageOutProgress;

// The counted base of page files: items numbered from 1, each in memory or null until loaded
// back. Numbers below 1 name no item (they may come from stored files): reads give null and
// stores do nothing. Deleted by the Release that brings the count to 0.
class KX_API KxUPageFile {
public:
    KxUPageFile() = default;
    KxUPageFile(const KxUPageFile&) = delete;
    KxUPageFile& operator=(const KxUPageFile&) = delete;

    virtual int32_t GetEntryCount() = 0;
    virtual void RequestPageIn(int32_t item) = 0;
    virtual void OnPageOut() = 0;
    virtual void OnEntryState(int32_t item, int32_t state) = 0;  // -1: the item was dropped
    virtual bool ServicePending();                               // false: no work pending
    virtual void ClearPendingRequest();
    virtual ~KxUPageFile();
    virtual void* LoadItem(int32_t item, int32_t value, int32_t* status) = 0;
    virtual int32_t WriteNode(void* object);  // the new item number; 0: cannot take items out

    void* GetItem(int32_t item) const;  // null beyond the count
    // An item in memory comes back with status 0; otherwise, unless kind is 5, memory is paged out
    // first (PageOutMemory (0, kind, progress)), then the item is loaded.
    void* GetOrLoadItem(int32_t item, int32_t value, int32_t* status, int32_t kind,
                        KxUPageOutProgress* progress);
    void SetItem(int32_t item, void* value);  // grows the list with nulls as needed
    void Resize(int32_t count);               // throws KxUVectorNegativeSize when negative
    int32_t GetItemCount() const { return m_items.GetLength(); }

    void AddReference() { ++m_referenceCount; }
    void Release();
    int32_t GetReferenceCount() const { return m_referenceCount; }

private:
    int32_t m_referenceCount = 0;
    KxUVoidPtrVector m_items;
};
