#pragma once
// Test access to a dictionary's buckets, for tests of how well its hash spreads keys.
#include <vector>

#include "runtime/dict.h"
#include "runtime/dict_internal.h"

struct KxUDictTesting {
    // The number of keys in each bucket, in bucket order; empty before the first insertion.
    static std::vector<size_t> ChainLengths(const KxUDict& dict) {
        std::vector<size_t> lengths;
        const KxUDictBody* body = dict.m_body;
        if (!body || !body->buckets) return lengths;
        lengths.resize(body->bucketCount);
        for (size_t i = 0; i < body->bucketCount; ++i) {
            const KxUDictBucket& bucket = body->buckets[i];
            if (!bucket.first) continue;
            size_t n = 1;
            for (const KxUDictNode* node = bucket.first; node != bucket.last; node = node->next) ++n;
            lengths[i] = n;
        }
        return lengths;
    }
};
