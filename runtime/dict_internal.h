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
