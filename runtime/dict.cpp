// The dictionary's own hash table: one doubly linked node list in which every bucket's nodes are
// contiguous, and an array of buckets naming the first and last node of their range. One template
// body serves all key kinds; a kind supplies its hash and equality.
#include "runtime/dict.h"

#include <algorithm>
#include <new>
#include <utility>

#include "runtime/component.h"
#include "runtime/error.h"
#include "runtime/memory.h"

struct KxUDictNode {
    KxUDictNode* next;
    KxUDictNode* previous;
    uintptr_t key;
    void* value;
};

struct KxUDictBucket {
    KxUDictNode* first;  // both null for an empty bucket
    KxUDictNode* last;
};

struct KxUDictBody {
    KxUDictNode* head = nullptr;
    KxUDictNode* tail = nullptr;
    KxUDictBucket* buckets = nullptr;  // allocated by the first insertion
    size_t bucketCount = kInitialBuckets;
    size_t count = 0;

    static constexpr size_t kInitialBuckets = 8;
};

namespace {

KxUComponent g_component;

constexpr size_t kFastGrowthLimit = 512;

// 64-bit FNV-1a over the key's 8 bytes, least significant first. Unrolled with constant shifts: the
// fewer instructions a look-up takes, the more look-ups the processor keeps waiting on memory at once.
struct IntKeys {
    static uint64_t Hash(uintptr_t key) {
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
        return (h ^ (k >> 56)) * kPrime;
    }
    static bool Equal(uintptr_t a, uintptr_t b) { return a == b; }
};

KxUDictBucket* NewBuckets(size_t count) {
    void* block = KxUMemory::Alloc(count * sizeof(KxUDictBucket), 8, 0);
    if (block) std::fill_n(static_cast<KxUDictBucket*>(block), count, KxUDictBucket{nullptr, nullptr});
    return static_cast<KxUDictBucket*>(block);
}

void FreeBuckets(KxUDictBody& body) {
    KxUMemory::Free(body.buckets, body.bucketCount * sizeof(KxUDictBucket), 8);
    body.buckets = nullptr;
}

KxUDictNode* NewNode(uintptr_t key, void* value) {
    void* block = KxUMemory::Alloc(sizeof(KxUDictNode), 8, 0);
    return block ? new (block) KxUDictNode{nullptr, nullptr, key, value} : nullptr;
}

void FreeNode(KxUDictNode* node) {
    KxUMemory::Free(node, sizeof(KxUDictNode), 8);
}

void LinkBefore(KxUDictBody& body, KxUDictNode* node, KxUDictNode* before) {
    node->next = before;
    node->previous = before ? before->previous : body.tail;
    (node->previous ? node->previous->next : body.head) = node;
    (before ? before->previous : body.tail) = node;
}

void Unlink(KxUDictBody& body, KxUDictNode* node) {
    (node->previous ? node->previous->next : body.head) = node->next;
    (node->next ? node->next->previous : body.tail) = node->previous;
}

// Frees every node, the keys through freeKey when given; the buckets go back to their first count.
void Empty(KxUDictBody& body, void (*freeKey)(uintptr_t)) {
    for (KxUDictNode* node = body.head; node;) {
        KxUDictNode* next = node->next;
        if (freeKey && node->key) freeKey(node->key);
        FreeNode(node);
        node = next;
    }
    FreeBuckets(body);
    body.head = body.tail = nullptr;
    body.bucketCount = KxUDictBody::kInitialBuckets;
    body.count = 0;
}

template <typename Keys>
struct Table {
    static KxUDictBucket& BucketOf(const KxUDictBody& body, uintptr_t key) {
        return body.buckets[Keys::Hash(key) & (body.bucketCount - 1)];
    }

    static KxUDictNode* Find(const KxUDictBody* body, uintptr_t key) {
        if (!body || !body->buckets) return nullptr;
        const KxUDictBucket& bucket = BucketOf(*body, key);
        if (!bucket.first) return nullptr;
        for (KxUDictNode* node = bucket.first;; node = node->next) {
            if (Keys::Equal(node->key, key)) return node;
            if (node == bucket.last) return nullptr;
        }
    }

    // The node of key, inserted with a null value (and the key made by makeKey) when absent.
    template <typename MakeKey>
    static KxUDictNode* FindOrInsert(KxUDictBody& body, uintptr_t key, bool* inserted, MakeKey makeKey) {
        *inserted = false;
        if (!body.buckets) {
            body.buckets = NewBuckets(body.bucketCount);
            if (!body.buckets) return nullptr;
        }
        KxUDictBucket& bucket = BucketOf(body, key);
        if (bucket.first) {
            for (KxUDictNode* node = bucket.first;; node = node->next) {
                if (Keys::Equal(node->key, key)) return node;
                if (node == bucket.last) break;
            }
        }
        KxUDictNode* node = NewNode(makeKey(key), nullptr);
        if (!node) return nullptr;
        if (bucket.first) {
            LinkBefore(body, node, bucket.first);
            bucket.first = node;
        } else {
            LinkBefore(body, node, nullptr);
            bucket.first = bucket.last = node;
        }
        *inserted = true;
        if (++body.count > body.bucketCount)
            Rehash(body, body.bucketCount < kFastGrowthLimit ? body.bucketCount * 8 : body.bucketCount * 2);
        return node;
    }

    static void Rehash(KxUDictBody& body, size_t bucketCount) {
        KxUDictBucket* buckets = NewBuckets(bucketCount);
        if (!buckets) return;
        FreeBuckets(body);
        body.buckets = buckets;
        body.bucketCount = bucketCount;
        for (KxUDictNode* node = body.head; node;) {
            KxUDictNode* next = node->next;
            KxUDictBucket& bucket = BucketOf(body, node->key);
            if (!bucket.first) {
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
        KxUDictNode* node = Find(body, key);
        if (!node) return nullptr;
        KxUDictBucket& bucket = BucketOf(*body, key);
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

    // A body with the source's bucket count and its nodes in the same list order.
    static KxUDictBody* CopyBody(const KxUDictBody* source) {
        KxUDictBody* body = new KxUDictBody;
        if (!source || !source->buckets) return body;
        body->buckets = NewBuckets(source->bucketCount);
        if (!body->buckets) return body;
        body->bucketCount = source->bucketCount;
        for (const KxUDictNode* from = source->head; from; from = from->next) {
            KxUDictNode* node = NewNode(from->key, from->value);
            if (!node) break;
            LinkBefore(*body, node, nullptr);
            KxUDictBucket& bucket = BucketOf(*body, node->key);
            if (!bucket.first) bucket.first = node;
            bucket.last = node;
            ++body->count;
        }
        return body;
    }

    static void Assign(KxUDictBody*& body, const KxUDictBody* source) {
        if (body == source) return;
        KxUDictBody* copy = CopyBody(source);
        if (body) Empty(*body, nullptr);
        delete body;
        body = copy;
    }
};

using IntTable = Table<IntKeys>;

uintptr_t SameKey(uintptr_t key) {
    return key;
}

void** SlotOf(KxUDictNode* node) {
    return node ? &node->value : nullptr;
}

// Removes a node and answers its value; freeKey (when given) frees a copied key.
void* TakeValue(KxUDictNode* node, void (*freeKey)(uintptr_t)) {
    if (!node) return nullptr;
    void* value = node->value;
    if (freeKey && node->key) freeKey(node->key);
    FreeNode(node);
    return value;
}

KxUDictBody* EnsureBody(KxUDictBody*& body) {
    if (!body) body = new KxUDictBody;
    return body;
}

void DestroyBody(KxUDictBody*& body, void (*freeKey)(uintptr_t)) {
    if (!body) return;
    Empty(*body, freeKey);
    delete body;
    body = nullptr;
}

}  // namespace

void KxUDict::Init() {
    if (!KxUComponent::Init(&g_component, "KxUDict")) return;
    KxUError::Init();
}

void KxUDict::Term() {
    if (!KxUComponent::Term(&g_component)) return;
    KxUError::Term();
}

int32_t KxUDict::IsInitialised() {
    return g_component.initCount;
}

KxUDict::KxUDict() : m_body(new KxUDictBody) {}

KxUDict::KxUDict(const KxUDict& other) : m_body(IntTable::CopyBody(other.m_body)) {}

KxUDict::~KxUDict() {
    DestroyBody(m_body, nullptr);
}

void KxUDict::Copy(KxUDict* out, const KxUDict& source) {
    if (out == &source) return;
    KxUDictBody* copy = IntTable::CopyBody(source.m_body);
    DestroyBody(out->m_body, nullptr);
    out->m_body = copy;
}

void KxUDict::Assign(const KxUDict& other) {
    IntTable::Assign(m_body, other.m_body);
}

void KxUDict::Clear() {
    if (m_body) Empty(*m_body, nullptr);
}

void** KxUDict::SlotOfInt(uintptr_t key) {
    bool inserted;
    return SlotOf(IntTable::FindOrInsert(*EnsureBody(m_body), key, &inserted, SameKey));
}

bool KxUDict::AddInt(uintptr_t key, void* value) {
    bool inserted;
    KxUDictNode* node = IntTable::FindOrInsert(*EnsureBody(m_body), key, &inserted, SameKey);
    if (node) node->value = value;
    return inserted;
}

bool KxUDict::FindInt(uintptr_t key, void** value) const {
    const KxUDictNode* node = IntTable::Find(m_body, key);
    if (node && value) *value = node->value;
    return node != nullptr;
}

void** KxUDict::FindIntSlot(uintptr_t key) const {
    return SlotOf(IntTable::Find(m_body, key));
}

void* KxUDict::RemoveInt(uintptr_t key) {
    return TakeValue(IntTable::Remove(m_body, key), nullptr);
}

bool KxUDict::EraseInt(uintptr_t key) {
    KxUDictNode* node = IntTable::Remove(m_body, key);
    TakeValue(node, nullptr);
    return node != nullptr;
}

bool KxUDict::IsEmpty() const {
    return Count() == 0;
}

size_t KxUDict::Count() const {
    return m_body ? m_body->count : 0;
}

void KxUDict::Swap(KxUDict& other) {
    std::swap(m_body, other.m_body);
}

int32_t KxUDict::GetBucketCount() const {
    return int32_t(m_body ? m_body->bucketCount : KxUDictBody::kInitialBuckets);
}

KxUDictIter* KxUDictIter::Begin(const KxUDict& dict) {
    if (!dict.m_body || !dict.m_body->head) return nullptr;
    return new KxUDictIter(dict.m_body, dict.m_body->head);
}

KxUDictIter* KxUDictIter::BeginMem(const KxUDict& dict) {
    if (!dict.m_body || !dict.m_body->head) return nullptr;
    void* block = KxUMemory::Alloc(sizeof(KxUDictIter), 8, 0);
    return block ? new (block) KxUDictIter(dict.m_body, dict.m_body->head) : nullptr;
}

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

void** KxUDictIter::ValueSlot() const {
    return &m_node->value;
}

void KxUFreeOwnedPointer(KxUDictIter* iter) {
    delete iter;
}
