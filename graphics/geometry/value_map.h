#pragma once
#include <cstdint>

#include "runtime/api.h"

// An open-addressing hash map from four 32-bit words to an int32 slot, for the geometry coder:
// the dictionary of unique values and the last position of each index. Keys of float kind compare
// as floats (0.0 matches -0.0, a NaN matches nothing); integer keys word by word. The hash mixes
// all four words, so grids of quantised points spread over the whole table. Never iterated; its
// hash reaches no file. One block from KxUMemory, freed by Free or the destructor.
class KX_API KxOglValueMap {
public:
    KxOglValueMap() = default;
    ~KxOglValueMap() { Free(); }
    KxOglValueMap(const KxOglValueMap&) = delete;
    KxOglValueMap& operator=(const KxOglValueMap&) = delete;

    // Empties the map and sizes it for about expected keys.
    void Reset(int32_t expected, bool floatKeys);
    void Free();
    // The value slot of key; *added tells whether the key was new (its slot is then uninitialised).
    int32_t* Slot(const uint32_t key[4], bool* added);
    int32_t Count() const { return m_count; }

private:
    struct Entry {
        uint32_t key[4];
        int32_t value;
        int32_t used;
    };

    bool Equal(const Entry& entry, const uint32_t key[4]) const;
    uint32_t Hash(const uint32_t key[4]) const;
    void Grow();

    Entry* m_entries = nullptr;
    uint32_t m_mask = 0;  // capacity - 1, a power of two
    int32_t m_count = 0;
    bool m_floatKeys = false;
};
