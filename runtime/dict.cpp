// The dictionary's own hash table: one doubly linked node list in which every bucket's nodes are
// contiguous, and an array of buckets naming the first and last node of their range. One template
// body serves all key kinds; a kind supplies its hash and equality.
#include "runtime/dict.h"

#include <algorithm>
#include <new>
#include <string>
#include <utility>

#include "runtime/component.h"
#include "runtime/dict_internal.h"
#include "runtime/error.h"
#include "runtime/memory.h"
#include "runtime/name.h"
#include "runtime/string.h"
#include "runtime/text_hash.h"

namespace {

KxUComponent g_dict_component;

// Below this many buckets the array grows eightfold, from there on it doubles.
constexpr size_t kFastGrowthLimit = 512;

// 64-bit FNV-1a over the key's 8 bytes, least significant first: the hash callers see.
uint64_t IntKeyFnv1a(uintptr_t key) {
    constexpr uint64_t kPrime = 0x100000001b3ull;
    const uint64_t k = key;
    uint64_t h = 0xcbf29ce484222325ull;
    h = (h ^ (k & 0xFF)) * kPrime;
    h = (h ^ ((k >> 8) & 0xFF)) * kPrime;
    h = (h ^ ((k >> 16) & 0xFF)) * kPrime;
    h = (h ^ ((k >> 24) & 0xFF)) * kPrime;
    h = (h ^ ((k >> 32) & 0xFF)) * kPrime;
    h = (h ^ ((k >> 40) & 0xFF)) * kPrime;
    h = (h ^ ((k >> 48) & 0xFF)) * kPrime;
    // The last byte needs no mask, as shifting a 64-bit number by 56 leaves eight bits.
    return (h ^ (k >> 56)) * kPrime;
}

// Placement mixes the key by one multiplication, folding the product's high half into the low bits
// that pick the bucket, so aligned addresses and consecutive numbers spread alike. FNV-1a's chain
// of eight dependent multiplications would double the cost of a look-up.
struct IntKeys {
    static uint64_t Hash(uintptr_t key) {
        const uint64_t h = uint64_t(key) * 0x9E3779B97F4A7C15ull;
        return h ^ (h >> 32);
    }
    static bool Equal(uintptr_t a, uintptr_t b) { return a == b; }
    // Integer nodes carry no hash. Comparing two integers costs no more than comparing hashes, and
    // a rehash can recompute it from the key.
    static constexpr bool kHashed = false;
};

// The units before the terminator; a null key hashes as the empty text and is told apart by equality.
template <typename Unit>
size_t UnitsOf(const Unit* text) {
    return text ? std::char_traits<Unit>::length(text) : 0;
}

// Keys travel as uintptr_t but are hashed and compared by their text, so two buffers with the same
// characters are one key. Copy and Free belong together: a key made by the one must be released by
// the other.
struct StringKeys {
    static const char* Text(uintptr_t key) { return reinterpret_cast<const char*>(key); }
    static uint64_t Hash(uintptr_t key) { return KxUTextHash(Text(key), UnitsOf(Text(key))); }
    static bool Equal(uintptr_t a, uintptr_t b) { return KxUStrEqual(Text(a), Text(b)); }
    static uintptr_t Copy(uintptr_t key) { return reinterpret_cast<uintptr_t>(KxUStrDup(Text(key))); }
    static void Free(uintptr_t key) { KxUStrFree(reinterpret_cast<char*>(key)); }
    static constexpr bool kHashed = true;
};

struct WStringKeys {
    static const char16_t* Text(uintptr_t key) { return reinterpret_cast<const char16_t*>(key); }
    static uint64_t Hash(uintptr_t key) { return KxUTextHash(Text(key), UnitsOf(Text(key))); }
    static bool Equal(uintptr_t a, uintptr_t b) { return KxUWcsEqual(Text(a), Text(b)); }
    static uintptr_t Copy(uintptr_t key) { return reinterpret_cast<uintptr_t>(KxUWcsDup(Text(key))); }
    static void Free(uintptr_t key) { KxUWcsFree(reinterpret_cast<char16_t*>(key)); }
    static constexpr bool kHashed = true;
};

// The hash is taken through the pointer, so a null name is not allowed as a key. There is no Copy
// or Free either: a node holds the caller's pointer without taking a reference, and the name must
// live as long as its entry.
struct NameKeys {
    static const KxUName* Name(uintptr_t key) { return reinterpret_cast<const KxUName*>(key); }
    static uint64_t Hash(uintptr_t key) { return Name(key)->PlacementHash(); }
    static bool Equal(uintptr_t a, uintptr_t b) { return KxUName::Equals(Name(a), Name(b)); }
    static constexpr bool kHashed = true;
};

uintptr_t KeyOf(const void* text) {
    return reinterpret_cast<uintptr_t>(text);
}

// The count must be a power of two, since BucketOf masks with it. Two null ends mark a bucket as
// empty, and a failed allocation gives null.
KxUDictBucket* NewBuckets(size_t count) {
    void* block = KxUMemory::Alloc(count * sizeof(KxUDictBucket), 8, 0);
    if (block) std::fill_n(static_cast<KxUDictBucket*>(block), count, KxUDictBucket{nullptr, nullptr});
    return static_cast<KxUDictBucket*>(block);
}

// The block is released by its size, so bucketCount must still be the count it was allocated with.
// Callers change the count afterwards.
void FreeBuckets(KxUDictBody& body) {
    KxUMemory::Free(body.buckets, body.bucketCount * sizeof(KxUDictBucket), 8);
    body.buckets = nullptr;
}

size_t NodeBytes(bool hashed) {
    return hashed ? sizeof(KxUDictHashedNode) : sizeof(KxUDictNode);
}

// The hash is dropped for the plain layout. The links stay null until LinkBefore sets them, and
// null is returned when memory runs out.
KxUDictNode* NewNode(bool hashed, uintptr_t key, void* value, uint64_t hash) {
    void* block = KxUMemory::Alloc(NodeBytes(hashed), 8, 0);
    if (!block) return nullptr;
    if (!hashed) return new (block) KxUDictNode{nullptr, nullptr, key, value};
    KxUDictHashedNode* node = new (block) KxUDictHashedNode{};
    node->key = key;
    node->value = value;
    node->hash = hash;
    return node;
}

// The size follows from hashedNodes, so that flag must not change while the body still has nodes.
void FreeNode(const KxUDictBody& body, KxUDictNode* node) {
    KxUMemory::Free(node, NodeBytes(body.hashedNodes), 8);
}

// The cast is unchecked and holds just for bodies whose hashedNodes is set; a plain node ends
// before this field.
uint64_t StoredHash(const KxUDictNode* node) {
    return static_cast<const KxUDictHashedNode*>(node)->hash;
}

// A null before appends at the tail. The bucket ranges are left to the caller.
void LinkBefore(KxUDictBody& body, KxUDictNode* node, KxUDictNode* before) {
    node->next = before;
    // Read before the neighbours are rewired, because the last step overwrites before->previous.
    node->previous = before ? before->previous : body.tail;
    (node->previous ? node->previous->next : body.head) = node;
    (before ? before->previous : body.tail) = node;
}

// Closes the gap in the list but leaves the node's own links and its bucket's range as they were,
// so callers adjust the range themselves.
void Unlink(KxUDictBody& body, KxUDictNode* node) {
    (node->previous ? node->previous->next : body.head) = node->next;
    (node->next ? node->next->previous : body.tail) = node->previous;
}

// Frees every node, the keys through freeKey when given; the buckets go back to their first count.
void Empty(KxUDictBody& body, void (*freeKey)(uintptr_t)) {
    for (KxUDictNode* node = body.head; node;) {
        // Taken before the node is freed, since the link lives in the node.
        KxUDictNode* next = node->next;
        if (freeKey && node->key) freeKey(node->key);
        FreeNode(body, node);
        node = next;
    }
    // Runs before the count is reset, as it needs the old count for the size. The next insertion
    // allocates buckets again and sets the node layout, so an emptied body can take another kind
    // of key.
    FreeBuckets(body);
    body.head = body.tail = nullptr;
    body.bucketCount = KxUDictBody::kInitialBuckets;
    body.count = 0;
}

KxUDictBucket& BucketOf(const KxUDictBody& body, uint64_t hash) {
    // With 16 buckets, a hash of 0x2B gives 0x2B & 15 = 11.
    return body.buckets[hash & (body.bucketCount - 1)];
}

// A body with the source's bucket count, node layout and nodes in the same list order. Only the
// integer kind keeps no hash, so a node's place is its stored hash or the integer mix of its key.
KxUDictBody* CopyBody(const KxUDictBody* source) {
    // A body is returned in any case: if memory runs out it is empty or ends at the last node that
    // could be made, and its count matches. Keys are copied as pointers, so a string dictionary
    // and its copy share the key texts, and they may be freed through one of them at most.
    KxUDictBody* body = new KxUDictBody;
    if (!source || !source->buckets) return body;
    body->buckets = NewBuckets(source->bucketCount);
    if (!body->buckets) return body;
    body->bucketCount = source->bucketCount;
    body->hashedNodes = source->hashedNodes;
    for (const KxUDictNode* from = source->head; from; from = from->next) {
        const uint64_t hash = source->hashedNodes ? StoredHash(from) : IntKeys::Hash(from->key);
        KxUDictNode* node = NewNode(body->hashedNodes, from->key, from->value, hash);
        if (!node) break;
        // Appending in the source's order keeps the nodes of a bucket contiguous, because both
        // bodies have the same bucket count and so the same ranges.
        LinkBefore(*body, node, nullptr);
        KxUDictBucket& bucket = BucketOf(*body, hash);
        if (!bucket.first) bucket.first = node;
        bucket.last = node;
        ++body->count;
    }
    return body;
}

// Also makes the copies: a body belongs to one dictionary, so only an assignment to itself meets its
// own body.
void AssignBody(KxUDictBody*& body, const KxUDictBody* source) {
    if (body == source) return;
    // The copy is complete before the old body goes. The old key texts are not freed, as other
    // dictionaries may share them.
    KxUDictBody* copy = CopyBody(source);
    if (body) Empty(*body, nullptr);
    delete body;
    body = copy;
}

template <typename Keys>
struct Table {
    static uint64_t HashOf(const KxUDictNode* node) {
        if constexpr (Keys::kHashed)
            return StoredHash(node);
        else
            return Keys::Hash(node->key);
    }

    static bool Matches(const KxUDictNode* node, uintptr_t key, uint64_t hash) {
        if constexpr (Keys::kHashed) {
            // The stored hash settles nearly all mismatches without touching the key's text.
            if (StoredHash(node) != hash) return false;
        }
        return Keys::Equal(node->key, key);
    }

    // The walk ends at bucket.last and not at null, because the list runs on into the nodes of
    // other buckets. An empty bucket has to be caught first, since it has no last node to stop at.
    static KxUDictNode* FindIn(const KxUDictBucket& bucket, uintptr_t key, uint64_t hash) {
        if (!bucket.first) return nullptr;
        for (KxUDictNode* node = bucket.first;; node = node->next) {
            if (Matches(node, key, hash)) return node;
            if (node == bucket.last) return nullptr;
        }
    }

    static KxUDictNode* Find(const KxUDictBody* body, uintptr_t key) {
        // A body that has never held a node, or was emptied, has no buckets, and the answer is
        // known without hashing.
        if (!body || !body->buckets) return nullptr;
        const uint64_t hash = Keys::Hash(key);
        return FindIn(BucketOf(*body, hash), key, hash);
    }

    // The node of key, inserted with a null value when absent; copyKey (when given) makes the key that
    // an inserted node stores.
    static KxUDictNode* FindOrInsert(KxUDictBody& body, uintptr_t key, bool* inserted,
                                     uintptr_t (*copyKey)(uintptr_t)) {
        *inserted = false;
        // Buckets are allocated on first use, and that moment fixes the node layout. Until the
        // body is emptied it must be used with one kind of key.
        if (!body.buckets) {
            body.buckets = NewBuckets(body.bucketCount);
            if (!body.buckets) return nullptr;
            body.hashedNodes = Keys::kHashed;
        }
        const uint64_t hash = Keys::Hash(key);
        KxUDictBucket& bucket = BucketOf(body, hash);
        if (KxUDictNode* found = FindIn(bucket, key, hash)) return found;
        KxUDictNode* node = NewNode(Keys::kHashed, key, nullptr, hash);
        if (!node) return nullptr;
        // The key is copied after the search, so finding an existing key costs no copy.
        if (copyKey) node->key = copyKey(key);
        // A new node goes in front of its bucket's range, which keeps the range contiguous. In an
        // empty bucket it starts a range of its own at the tail of the list.
        if (bucket.first) {
            LinkBefore(body, node, bucket.first);
            bucket.first = node;
        } else {
            LinkBefore(body, node, nullptr);
            bucket.first = bucket.last = node;
        }
        *inserted = true;
        // Grows once there are more nodes than buckets: the 65th node in 64 buckets leads to 512,
        // the 513th in 512 to 1024. This comes last because it replaces the array that bucket
        // refers to.
        if (++body.count > body.bucketCount)
            Rehash(body, body.bucketCount < kFastGrowthLimit ? body.bucketCount * 8 : body.bucketCount * 2);
        // Rehashing relinks nodes without moving them in memory, so this pointer, and any slot
        // handed out earlier, remains valid.
        return node;
    }

    // Regroups the list in place in one pass. The nodes already visited always form contiguous
    // ranges, and a node whose bucket already has a range elsewhere is moved to that range's end.
    // With A and C in one bucket and B in another, A B C becomes A C B.
    static void Rehash(KxUDictBody& body, size_t bucketCount) {
        KxUDictBucket* buckets = NewBuckets(bucketCount);
        // Without memory for the larger array the old one stays in use; look-ups still work, just
        // over longer ranges.
        if (!buckets) return;
        // Must come before bucketCount changes, as the old block is released by the old count.
        FreeBuckets(body);
        body.buckets = buckets;
        body.bucketCount = bucketCount;
        for (KxUDictNode* node = body.head; node;) {
            // Saved first, because moving the node changes its next link.
            KxUDictNode* next = node->next;
            KxUDictBucket& bucket = BucketOf(body, HashOf(node));
            if (!bucket.first) {
                // The first node seen of a bucket stays where it is and opens the range.
                bucket.first = bucket.last = node;
            } else if (node->previous != bucket.last) {
                Unlink(body, node);
                LinkBefore(body, node, bucket.last->next);
                bucket.last = node;
            } else {
                bucket.last = node;
            }
            node = next;
        }
    }

    // Unlinks the node of key and hands it to the caller, who frees it.
    static KxUDictNode* Remove(KxUDictBody* body, uintptr_t key) {
        if (!body || !body->buckets) return nullptr;
        const uint64_t hash = Keys::Hash(key);
        KxUDictBucket& bucket = BucketOf(*body, hash);
        KxUDictNode* node = FindIn(bucket, key, hash);
        if (!node) return nullptr;
        // The range is narrowed before the node is unlinked. If the node is at one end and not
        // alone, its neighbour on the inner side belongs to the same bucket, so it can become the
        // new end. A node in the middle changes neither end.
        if (bucket.first == node && bucket.last == node)
            bucket.first = bucket.last = nullptr;
        else if (bucket.first == node)
            bucket.first = node->next;
        else if (bucket.last == node)
            bucket.last = node->previous;
        Unlink(*body, node);
        --body->count;
        return node;
    }
};

using IntTable = Table<IntKeys>;
using StringTable = Table<StringKeys>;
using WStringTable = Table<WStringKeys>;
using NameTable = Table<NameKeys>;

// The slot lies inside the node and is usable until that entry is removed or the dictionary is
// emptied.
void** SlotOf(KxUDictNode* node) {
    return node ? &node->value : nullptr;
}

// Frees a node removed from body and answers its value; freeKey (when given) frees a copied key.
void* TakeValue(const KxUDictBody* body, KxUDictNode* node, void (*freeKey)(uintptr_t)) {
    // Null for an absent key looks the same as a stored null value; Erase tells the two apart.
    if (!node) return nullptr;
    void* value = node->value;
    if (freeKey && node->key) freeKey(node->key);
    FreeNode(*body, node);
    return value;
}

bool Erase(const KxUDictBody* body, KxUDictNode* node, void (*freeKey)(uintptr_t)) {
    TakeValue(body, node, freeKey);
    return node != nullptr;
}

// A destroyed dictionary has a null body, and the first insertion brings it back to life here.
KxUDictBody& EnsureBody(KxUDictBody*& body) {
    if (!body) body = new KxUDictBody;
    return *body;
}

// Leaves the pointer null, so a second call does nothing.
void DestroyBody(KxUDictBody*& body, void (*freeKey)(uintptr_t)) {
    if (!body) return;
    Empty(*body, freeKey);
    delete body;
    body = nullptr;
}

// The entry operations every key kind shares.
template <typename Keys>
struct Entries {
    using T = Table<Keys>;

    static void** Slot(KxUDictBody*& body, uintptr_t key, uintptr_t (*copyKey)(uintptr_t)) {
        bool inserted;
        // Null means that memory ran out. A new entry starts with a null value, which the caller
        // fills through the slot.
        return SlotOf(T::FindOrInsert(EnsureBody(body), key, &inserted, copyKey));
    }

    static bool Add(KxUDictBody*& body, uintptr_t key, void* value, uintptr_t (*copyKey)(uintptr_t)) {
        bool inserted;
        // An existing key gets the new value but keeps its stored key, and the answer is then
        // false. The old value is overwritten and not freed, so a caller that owns values must
        // fetch it first.
        KxUDictNode* node = T::FindOrInsert(EnsureBody(body), key, &inserted, copyKey);
        if (node) node->value = value;
        return inserted;
    }

    static bool Find(const KxUDictBody* body, uintptr_t key, void** value) {
        const KxUDictNode* node = T::Find(body, key);
        // The output stays untouched when the key is absent, and a null output turns the call into
        // a plain test for presence.
        if (node && value) *value = node->value;
        return node != nullptr;
    }
};

}  // namespace

void KxUDict::Init() {
    // The error support is started just when the component's own Init answers true, and Term
    // mirrors that, so nested calls stay balanced.
    if (!KxUComponent::Init(&g_dict_component, "KxUDict")) return;
    KxUError::Init();
}

void KxUDict::Term() {
    if (!KxUComponent::Term(&g_dict_component)) return;
    KxUError::Term();
}

int32_t KxUDict::IsInitialised() {
    return g_dict_component.initCount;
}

KxUDict::KxUDict() : m_body(new KxUDictBody) {}

KxUDict::KxUDict(const KxUDict& other) : m_body(CopyBody(other.m_body)) {}

KxUDict::~KxUDict() {
    // Frees nodes and buckets but no key texts. A dictionary whose keys were copied in must be
    // cleared or destroyed through a form that frees keys beforehand.
    DestroyBody(m_body, nullptr);
}

// Drops the current entries of out without freeing their keys. The new body has no key kind yet;
// the first insertion decides it.
void KxUDict::NewStringDict(KxUDict* out) {
    DestroyBody(out->m_body, nullptr);
    out->m_body = new KxUDictBody;
}

void KxUDict::NewWStringDict(KxUDict* out) {
    NewStringDict(out);
}

void KxUDict::Copy(KxUDict* out, const KxUDict& source) {
    AssignBody(out->m_body, source.m_body);
}

void KxUDict::CopyStringDict(KxUDict* out, const KxUDict& source) {
    // No key kind is needed for a copy, because the source body itself says whether its nodes
    // carry a hash.
    AssignBody(out->m_body, source.m_body);
}

void KxUDict::CopyWStringDict(KxUDict* out, const KxUDict& source) {
    AssignBody(out->m_body, source.m_body);
}

void KxUDict::Assign(const KxUDict& other) {
    AssignBody(m_body, other.m_body);
}

void KxUDict::AssignStrings(const KxUDict& other) {
    AssignBody(m_body, other.m_body);
}

void KxUDict::AssignWStrings(const KxUDict& other) {
    AssignBody(m_body, other.m_body);
}

void KxUDict::Clear() {
    // The body is kept and can be filled again, while a dictionary already destroyed has none and
    // is left alone.
    if (m_body) Empty(*m_body, nullptr);
}

void KxUDict::ClearStrings() {
    Clear();
}

void KxUDict::ClearWStrings() {
    Clear();
}

// For dictionaries filled through InsertString or AddString, whose keys are copies. Keys put in by
// SlotOfString or AddStringNoCopy belong to the caller and must not reach this.
void KxUDict::ClearStringsFreeingKeys() {
    if (m_body) Empty(*m_body, StringKeys::Free);
}

void KxUDict::ClearWStringsFreeingKeys() {
    if (m_body) Empty(*m_body, WStringKeys::Free);
}

void KxUDict::DestroyStringDict(KxUDict* dict) {
    DestroyBody(dict->m_body, nullptr);
}

void KxUDict::DestroyWStringDict(KxUDict* dict) {
    DestroyBody(dict->m_body, nullptr);
}

// Frees the copied keys along with the entries. Afterwards the dictionary counts as empty and may
// be filled again.
void KxUDict::DestroyStringDictFreeingKeys(KxUDict* dict) {
    DestroyBody(dict->m_body, StringKeys::Free);
}

void KxUDict::DestroyWStringDictFreeingKeys(KxUDict* dict) {
    DestroyBody(dict->m_body, WStringKeys::Free);
}

// The key text is duplicated when the entry is new, so the caller's buffer may go away after the
// call.
void** KxUDict::InsertString(const char* key) {
    return Entries<StringKeys>::Slot(m_body, KeyOf(key), StringKeys::Copy);
}

bool KxUDict::AddString(const char* key, void* value) {
    return Entries<StringKeys>::Add(m_body, KeyOf(key), value, StringKeys::Copy);
}

// Stores the caller's pointer itself, so the text must stay in place and unchanged for as long as
// the entry exists; a changed text would no longer match its stored hash.
void** KxUDict::SlotOfString(const char* key) {
    return Entries<StringKeys>::Slot(m_body, KeyOf(key), nullptr);
}

bool KxUDict::AddStringNoCopy(const char* key, void* value) {
    return Entries<StringKeys>::Add(m_body, KeyOf(key), value, nullptr);
}

bool KxUDict::FindString(const char* key, void** value) const {
    return Entries<StringKeys>::Find(m_body, KeyOf(key), value);
}

void** KxUDict::FindStringSlot(const char* key) const {
    return SlotOf(StringTable::Find(m_body, KeyOf(key)));
}

// Counterpart of the copying insertions: it frees the stored key and returns the value, which
// remains the caller's concern.
void* KxUDict::RemoveString(const char* key) {
    return TakeValue(m_body, StringTable::Remove(m_body, KeyOf(key)), StringKeys::Free);
}

// Counterpart of the insertions that do not copy. Used on a copied key it would leave that copy
// allocated, as nothing else points to it.
void* KxUDict::RemoveStringNoCopy(const char* key) {
    return TakeValue(m_body, StringTable::Remove(m_body, KeyOf(key)), nullptr);
}

bool KxUDict::EraseString(const char* key) {
    return Erase(m_body, StringTable::Remove(m_body, KeyOf(key)), StringKeys::Free);
}

bool KxUDict::EraseStringNoCopy(const char* key) {
    return Erase(m_body, StringTable::Remove(m_body, KeyOf(key)), nullptr);
}

// Works as the narrow form does, with wide text compared unit by unit and copied by the wide
// duplicate function.
void** KxUDict::InsertWString(const char16_t* key) {
    return Entries<WStringKeys>::Slot(m_body, KeyOf(key), WStringKeys::Copy);
}

bool KxUDict::AddWString(const char16_t* key, void* value) {
    return Entries<WStringKeys>::Add(m_body, KeyOf(key), value, WStringKeys::Copy);
}

void** KxUDict::SlotOfWString(const char16_t* key) {
    return Entries<WStringKeys>::Slot(m_body, KeyOf(key), nullptr);
}

bool KxUDict::AddWStringNoCopy(const char16_t* key, void* value) {
    return Entries<WStringKeys>::Add(m_body, KeyOf(key), value, nullptr);
}

bool KxUDict::FindWString(const char16_t* key, void** value) const {
    return Entries<WStringKeys>::Find(m_body, KeyOf(key), value);
}

void** KxUDict::FindWStringSlot(const char16_t* key) const {
    return SlotOf(WStringTable::Find(m_body, KeyOf(key)));
}

// Frees the stored wide key, so it must be paired with InsertWString or AddWString.
void* KxUDict::RemoveWString(const char16_t* key) {
    return TakeValue(m_body, WStringTable::Remove(m_body, KeyOf(key)), WStringKeys::Free);
}

void* KxUDict::RemoveWStringNoCopy(const char16_t* key) {
    return TakeValue(m_body, WStringTable::Remove(m_body, KeyOf(key)), nullptr);
}

bool KxUDict::EraseWString(const char16_t* key) {
    return Erase(m_body, WStringTable::Remove(m_body, KeyOf(key)), WStringKeys::Free);
}

bool KxUDict::EraseWStringNoCopy(const char16_t* key) {
    return Erase(m_body, WStringTable::Remove(m_body, KeyOf(key)), nullptr);
}

// Integer keys are stored by value, so there is nothing to copy or free. Zero is an ordinary key.
void** KxUDict::SlotOfInt(uintptr_t key) {
    return Entries<IntKeys>::Slot(m_body, key, nullptr);
}

bool KxUDict::AddInt(uintptr_t key, void* value) {
    return Entries<IntKeys>::Add(m_body, key, value, nullptr);
}

bool KxUDict::FindInt(uintptr_t key, void** value) const {
    return Entries<IntKeys>::Find(m_body, key, value);
}

void** KxUDict::FindIntSlot(uintptr_t key) const {
    return SlotOf(IntTable::Find(m_body, key));
}

void* KxUDict::RemoveInt(uintptr_t key) {
    return TakeValue(m_body, IntTable::Remove(m_body, key), nullptr);
}

bool KxUDict::EraseInt(uintptr_t key) {
    return Erase(m_body, IntTable::Remove(m_body, key), nullptr);
}

namespace {

// "%ls (%d)" after a base that does not end in a space, "%ls(%d)" otherwise.
void FormatCounter(KxUString* out, const KxUString& base, int32_t counter) {
    const int32_t n = base.GetLength();
    // Testing the length first keeps the index in range. A base of Part with counter 3 gives "Part
    // (3)", and an empty base gives "(3)".
    const bool spaced = n > 0 && base.GetData()[n - 1] != u' ';
    out->Format(spaced ? u"%ls (%d)" : u"%ls(%d)", n > 0 ? base.GetData() : u"", counter);
}

// The value of a trailing "(digits)", the digits scanned backwards without ever taking the first
// unit for one; -1 when there is none or its value reaches INT32_MAX, which is then no counter but
// text. *open receives the index of the '('.
int64_t TrailingCounter(const char16_t* text, int32_t length, int32_t* open) {
    // "Part (12)" gives 12 with *open at 5: the 2 counts once, then the 1 counts ten times. Empty
    // parentheses count as 0, because no digit is required.
    if (length < 2 || text[length - 1] != u')') return -1;
    int64_t value = 0;
    int64_t place = 1;
    bool tooBig = false;
    int32_t i = length - 2;
    for (; i > 0 && text[i] >= u'0' && text[i] <= u'9'; --i) {
        const int32_t digit = text[i] - u'0';
        if (digit != 0) {
            // Once the place value has passed INT32_MAX it stops growing, and a further non-zero
            // digit makes the number too big. Leading zeros are harmless, so a long run of them
            // before a 7 still gives 7.
            if (place > INT32_MAX)
                tooBig = true;
            else
                value += digit * place;
            if (value >= INT32_MAX) tooBig = true;
        }
        if (place <= INT32_MAX) place *= 10;
    }
    // A text such as "12)" stops at its first unit, which is no '(', and so has no counter.
    if (text[i] != u'(' || tooBig) return -1;
    *open = i;
    return value;
}

}  // namespace

bool KxUDict::MakeUniqueWString(const KxUDict& dict, KxUString* out, const char16_t* text,
                                const char16_t* suffix) {
    // A free text is handed back as it is, and false says that nothing was changed. The dictionary
    // is not touched either way, so the caller has to add the result before asking for another.
    if (!dict.FindWString(text, nullptr)) {
        out->Assign(text);
        return false;
    }
    KxUString base;
    base.Assign(text ? text : u"");
    int32_t counter = 0;
    int32_t open = 0;
    // A null text is fine here: its base is empty, and a length of 0 returns before the text is
    // read.
    const int64_t trailing = TrailingCounter(text, base.GetLength(), &open);
    if (trailing >= 0) {
        // The base keeps a space in front of the '(', so "Part (3)" becomes "Part " with counter
        // 3, and the next candidate is "Part (4)" with its single space intact.
        base.AssignN(text, open);
        counter = int32_t(trailing);
    }
    // With the suffix copy, "Part" first tries "Part (copy)", and "Part (3)" first tries "Part
    // (copy) (3)". If that is taken, the loop below counts on from the same number.
    if (suffix) {
        KxUString named;
        named.Assign(base.GetData());
        const int32_t n = base.GetLength();
        if (n > 0 && base.GetData()[n - 1] != u' ') named.Append(u" ");
        named.Append(u"(");
        named.Append(suffix);
        named.Append(u")");
        base.Assign(named.GetData());
        if (counter > 0)
            FormatCounter(out, base, counter);
        else
            out->Assign(base.GetData());
        if (!dict.FindWString(out->GetData(), nullptr)) return true;
    }
    do {
        // Raised before the first try, so a text without a counter starts at 1 and one that ends
        // in (3) goes on with 4.
        ++counter;
        FormatCounter(out, base, counter);
    } while (dict.FindWString(out->GetData(), nullptr));
    return true;
}

void KxUDict::NewNameDict(KxUDict* out) {
    NewStringDict(out);
}

void KxUDict::CopyNameDict(KxUDict* out, const KxUDict& source) {
    AssignBody(out->m_body, source.m_body);
}

// The caller's pointer is stored without a reference. Adding an equal name again replaces the
// value, but the entry keeps the pointer it was first given.
bool KxUDict::AddName(const KxUName* key, void* value) {
    return Entries<NameKeys>::Add(m_body, KeyOf(key), value, nullptr);
}

bool KxUDict::FindName(const KxUName* key, void** value) const {
    return Entries<NameKeys>::Find(m_body, KeyOf(key), value);
}

void** KxUDict::FindNameSlot(const KxUName* key) const {
    return SlotOf(NameTable::Find(m_body, KeyOf(key)));
}

// The stored key is handed back because it can be another object than the equal one passed in, and
// the caller may have to release it. Both outputs are optional and stay unchanged when the name is
// absent.
bool KxUDict::RemoveName(const KxUName* key, const KxUName** storedKey, void** value) {
    KxUDictNode* node = NameTable::Remove(m_body, KeyOf(key));
    if (!node) return false;
    if (storedKey) *storedKey = NameKeys::Name(node->key);
    if (value) *value = node->value;
    FreeNode(*m_body, node);
    return true;
}

bool KxUDict::IsEmpty() const {
    return Count() == 0;
}

size_t KxUDict::Count() const {
    return m_body ? m_body->count : 0;
}

// The bodies change hands whole, so slots and iterators stay with their entries and now belong to
// the other dictionary.
void KxUDict::Swap(KxUDict& other) {
    std::swap(m_body, other.m_body);
}

int32_t KxUDict::GetBucketCount() const {
    return int32_t(m_body ? m_body->bucketCount : KxUDictBody::kInitialBuckets);
}

// An empty dictionary gives null, so an iterator always stands on a node. Removing that node while
// the iterator is on it leaves it pointing at freed memory, and an insertion may regroup the list,
// so that nodes are skipped or met twice.
KxUDictIter* KxUDictIter::Begin(const KxUDict& dict) {
    if (!dict.m_body || !dict.m_body->head) return nullptr;
    return new KxUDictIter(dict.m_body, dict.m_body->head);
}

KxUDictIter* KxUDictIter::BeginMem(const KxUDict& dict) {
    if (!dict.m_body || !dict.m_body->head) return nullptr;
    // This iterator comes from KxUMemory and has to be advanced with NextMem or released with
    // Free, while one from Begin goes with Next and delete. The two families must not be mixed.
    void* block = KxUMemory::Alloc(sizeof(KxUDictIter), 8, 0);
    return block ? new (block) KxUDictIter(dict.m_body, dict.m_body->head) : nullptr;
}

// Passing the last node deletes the iterator and sets the caller's pointer to null, so a loop can
// run on that pointer and needs no clean-up unless it stops early. The iterator must not be null
// on entry.
KxUDictIter* KxUDictIter::Next(KxUDictIter*& iter) {
    iter->m_node = iter->m_node->next;
    if (!iter->m_node) {
        delete iter;
        iter = nullptr;
    }
    return iter;
}

KxUDictIter* KxUDictIter::NextMem(KxUDictIter*& iter) {
    iter->m_node = iter->m_node->next;
    if (!iter->m_node) {
        Free(iter);
        iter = nullptr;
    }
    return iter;
}

KxUDictIter* KxUDictIter::Clone(const KxUDictIter* iter) {
    // The copy is made with new even when the source came from BeginMem, so it belongs with Next
    // and delete.
    return iter ? new KxUDictIter(*iter) : nullptr;
}

void KxUDictIter::Free(KxUDictIter* iter) {
    KxUMemory::Free(iter, sizeof(KxUDictIter), 8);
}

uintptr_t KxUDictIter::Key() const {
    return m_node->key;
}

void* KxUDictIter::Value() const {
    return m_node->value;
}

// Writing through the slot changes the entry in place and leaves the order of the list alone, so
// it may be done during a walk.
void** KxUDictIter::ValueSlot() const {
    return &m_node->value;
}

void KxUFreeOwnedPointer(KxUDictIter* iter) {
    delete iter;
}

// Not the hash that picks buckets, which is IntKeys::Hash, so a result from here says nothing
// about an entry's place.
uint64_t KxUIntHash(uintptr_t key) {
    return IntKeyFnv1a(key);
}
