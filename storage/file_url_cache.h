#pragma once
#include <cstdint>

#include "runtime/api.h"

class KxUFileURL;

// One 64 KiB block of a handle in memory, kept in the handle's block dictionary under its index.
// Without references it sits in the manager's dirty list (dirty states) or free list (valid), or
// is freed. Only the thread that owns the documents changes it; a worker touches only the buffer
// of a block whose state reserves it (reading, downloading, writing).
struct KX_API KxUFileURLBlock {
    enum : int32_t {
        eValid = 0,
        eEmpty = 16,
        eReading = 17,
        eDownloading = 18,
        eReadFailed = 19,
        eUnavailable = 20,
        eDirty = 32,
        eWriting = 33
    };
    enum : int32_t { eNoData = 0x10, eDirtyBit = 0x20 };
    enum : uint8_t { eInNoList = 0, eInDirtyList = 1, eInFreeList = 2 };

    bool HasNoData() const { return (state & eNoData) != 0; }
    bool IsDirty() const { return (state & eDirtyBit) != 0; }

    uint32_t index = 0;
    KxUFileURL* handle = nullptr;
    uint8_t* data = nullptr;  // 64 KiB from KxUMemory's aligned allocation, or none
    // One per node of the active or request list, per action working on it, and while it is its
    // handle's current append block.
    int32_t references = 0;
    int32_t state = eEmpty;
    int32_t attempts = 0;             // failed downloads of an action of which it is the first block
    KxUFileURLBlock* next = nullptr;  // dirty or free list
    KxUFileURLBlock* previous = nullptr;
    int32_t activeNodes = 0;  // nodes of the active list that point to it
    uint8_t list = eInNoList;
};

// A node of the active or request list.
struct KxUFileURLBlockNode {
    KxUFileURLBlockNode* next;
    KxUFileURLBlock* block;
};

// A first-in first-out list of block nodes.
struct KxUFileURLNodeList {
    KxUFileURLBlockNode* head = nullptr;
    KxUFileURLBlockNode* tail = nullptr;
    int32_t count = 0;
};

// The dirty or free list, linked through the blocks themselves, oldest first.
struct KxUFileURLBlockList {
    KxUFileURLBlock* head = nullptr;
    KxUFileURLBlock* tail = nullptr;
    int32_t count = 0;
};

// Whether the network is reachable, probed at most every 5 seconds. Component
// "KxUNetworkConnection". The built-in probe answers connected; a real probe may be set.
class KX_API KxUNetworkConnection {
public:
    using ProbeRoutine = bool (*)();  // true: connected

    static void Init();
    static void Term();
    static int32_t IsInitialised();

    static bool IsConnected();
    // Also forgets the last probe, so that the next IsConnected probes; none sets the built-in one.
    static void SetProbeRoutine(ProbeRoutine probe);
};
