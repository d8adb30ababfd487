#pragma once
// The dictionary's table layout, shared by its implementation and its test accessor.
#include <cstddef>
#include <cstdint>

struct KxUDictNode {
    KxUDictNode* next;
    KxUDictNode* previous;
    uintptr_t key;
    void* value;
};

// The node of the string and name kinds: their hash is kept, so that growing never hashes a key
// again and a bucket's candidates are told apart by hash before their texts are read.
struct KxUDictHashedNode : KxUDictNode {
    uint64_t hash;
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
    bool hashedNodes = false;  // the layout of the nodes, set by the kind of the first insertion

    static constexpr size_t kInitialBuckets = 8;
};
