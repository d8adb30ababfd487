#pragma once
#include "runtime/api.h"

class KxUName;
class KxUString;
struct KxUDictBody;
struct KxUDictNode;

// Hash dictionary from a key to an untyped pointer. The key kind is fixed when the dictionary is
// made: pointer-sized integers (KxUDict()), or 8-bit / wide strings (NewStringDict, NewWStringDict);
// every later call uses the operations of that kind. Values are never owned. String keys are owned
// only when inserted by a copying operation (InsertString, AddString); a dictionary holds either
// copied or uncopied keys, and the caller uses the matching family throughout.
//
// The table: 8 buckets when made or cleared; when an insertion makes the entry count exceed the
// bucket count, the buckets grow eightfold below 512, then twofold; a key's bucket is its hash
// masked with bucket count - 1. Integer keys are placed by the mix h = key * 0x9E3779B97F4A7C15,
// h ^ (h >> 32) (not by KxUIntHash), string keys by KxUTextHash over their bytes or 16-bit units, so
// aligned addresses and numbered names spread over every bucket. Nodes and bucket arrays
// come from KxUMemory, the body from the heap.
//
// Iteration order is the order of one node list in which each bucket's nodes are contiguous:
// - a new key of an empty bucket goes to the end of the list;
// - a new key of a non-empty bucket goes in front of that bucket's first node;
// - growing walks the list from its start and leaves a node where it is when its new bucket is
//   still empty or when the node directly follows that bucket's last node; otherwise the node moves
//   behind that bucket's last node.
// So the order depends only on the keys, their hash and the order of operations, the same in every
// run; it changes whenever a hash does, so nothing may store it.
class KX_API KxUDict {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    KxUDict();  // an empty integer-key dictionary
    KxUDict(const KxUDict& other);
    ~KxUDict();  // frees the body, never the keys
    KxUDict& operator=(const KxUDict& other) {
        Assign(other);
        return *this;
    }

    // Lifetime. The out forms replace the body *out holds (its keys are not freed). Copies share the
    // keys and values of the source. The freeing forms free every key (null keys skipped).
    static void Copy(KxUDict* out, const KxUDict& source);
    static void NewStringDict(KxUDict* out);
    static void NewWStringDict(KxUDict* out);
    static void CopyStringDict(KxUDict* out, const KxUDict& source);
    static void CopyWStringDict(KxUDict* out, const KxUDict& source);
    void Assign(const KxUDict& other);  // nothing when both are the same body
    void AssignStrings(const KxUDict& other);
    void AssignWStrings(const KxUDict& other);
    void Clear();  // buckets back to 8
    void ClearStrings();
    void ClearWStrings();
    void ClearStringsFreeingKeys();
    void ClearWStringsFreeingKeys();
    static void DestroyStringDict(KxUDict* dict);
    static void DestroyWStringDict(KxUDict* dict);
    static void DestroyStringDictFreeingKeys(KxUDict* dict);
    static void DestroyWStringDictFreeingKeys(KxUDict* dict);

    // 8-bit string keys. Insert and Add store a heap-string copy of an absent key; the NoCopy forms
    // store the caller's pointer. The slot is the address of the entry's value.
    void** InsertString(const char* key);          // inserted with a null value when absent
    bool AddString(const char* key, void* value);  // true when inserted, false when the value was replaced
    void** SlotOfString(const char* key);
    bool AddStringNoCopy(const char* key, void* value);
    bool FindString(const char* key, void** value) const;
    void** FindStringSlot(const char* key) const;  // null when absent
    void* RemoveString(const char* key);           // frees the stored key; null when absent
    void* RemoveStringNoCopy(const char* key);
    bool EraseString(const char* key);  // frees the stored key; false when absent
    bool EraseStringNoCopy(const char* key);

    // Wide string keys, as the 8-bit ones.
    void** InsertWString(const char16_t* key);
    bool AddWString(const char16_t* key, void* value);
    void** SlotOfWString(const char16_t* key);
    bool AddWStringNoCopy(const char16_t* key, void* value);
    bool FindWString(const char16_t* key, void** value) const;
    void** FindWStringSlot(const char16_t* key) const;
    void* RemoveWString(const char16_t* key);
    void* RemoveWStringNoCopy(const char16_t* key);
    bool EraseWString(const char16_t* key);
    bool EraseWStringNoCopy(const char16_t* key);

    // Integer keys.
    void** SlotOfInt(uintptr_t key);          // inserted with a null value when absent
    bool AddInt(uintptr_t key, void* value);  // true when inserted, false when the value was replaced
    bool FindInt(uintptr_t key, void** value) const;
    void** FindIntSlot(uintptr_t key) const;  // null when absent
    void* RemoveInt(uintptr_t key);           // the removed value, null when absent
    bool EraseInt(uintptr_t key);             // false when absent

    // Name keys: equal names (KxUName::Equals) are one key, placed by KxUName::PlacementHash. The
    // dictionary stores the caller's pointer and never counts the names; their holder does.
    static void NewNameDict(KxUDict* out);
    static void CopyNameDict(KxUDict* out, const KxUDict& source);
    bool AddName(const KxUName* key, void* value);  // true when inserted, false when the value was replaced
    bool FindName(const KxUName* key, void** value) const;
    void** FindNameSlot(const KxUName* key) const;  // null when absent
    // Removes the entry of an equal key; the stored key and value go to the out pointers (optional).
    bool RemoveName(const KxUName* key, const KxUName** storedKey, void** value);

    bool IsEmpty() const;
    size_t Count() const;
    void Swap(KxUDict& other);
    int32_t GetBucketCount() const;

    // A text that is no key of the wide-key dictionary: the text itself (false), else the text with
    // a counter in parentheses: "Box" -> "Box (1)", "Box (1)" -> "Box (2)", "(3)" -> "(4)"; with a
    // suffix, "Box" -> "Box (copy)" and then "Box (copy) (1)". A trailing counter of INT32_MAX or
    // more is no counter but part of the text.
    static bool MakeUniqueWString(const KxUDict& dict, KxUString* out, const char16_t* text,
                                  const char16_t* suffix);

private:
    KxUDictBody* m_body;

    friend class KxUDictIter;
    friend struct KxUDictTesting;
};

// A position in a dictionary's node list. Begin answers null for an empty dictionary; Next moves on
// and, after the last node, frees the iterator and nulls the caller's pointer. Entries must not be
// removed while an iterator stands on them.
class KX_API KxUDictIter {
public:
    static KxUDictIter* Begin(const KxUDict& dict);     // from the general heap
    static KxUDictIter* BeginMem(const KxUDict& dict);  // from KxUMemory
    static KxUDictIter* Next(KxUDictIter*& iter);
    static KxUDictIter* NextMem(KxUDictIter*& iter);
    static KxUDictIter* Clone(const KxUDictIter* iter);  // from the general heap; null for null
    static void Free(KxUDictIter* iter);  // a BeginMem iterator abandoned early; null is ignored

    uintptr_t Key() const;
    const char* StringKey() const { return reinterpret_cast<const char*>(Key()); }
    const char16_t* WStringKey() const { return reinterpret_cast<const char16_t*>(Key()); }
    const KxUName* NameKey() const { return reinterpret_cast<const KxUName*>(Key()); }
    void* Value() const;
    void** ValueSlot() const;

private:
    KxUDictIter(KxUDictBody* body, KxUDictNode* node) : m_body(body), m_node(node) {}

    KxUDictBody* m_body;
    KxUDictNode* m_node;

    friend void KxUFreeOwnedPointer(KxUDictIter* iter);
};

// Deletes a general-heap iterator abandoned before the end (null is ignored).
KX_API void KxUFreeOwnedPointer(KxUDictIter* iter);

// The hash of an integer key: 64-bit FNV-1a over its 8 bytes, least significant first; it never
// changes. The dictionary places integer keys by a cheaper mix of its own.
KX_API uint64_t KxUIntHash(uintptr_t key);
