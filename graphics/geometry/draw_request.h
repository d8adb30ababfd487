#pragma once
#include <cstdint>

#include "runtime/api.h"

// A draw of loaded geometry that needs device data prepared first, and the level of detail it
// draws. Status above 1 means the geometry must prepare device data for it: 2 pending on the
// device, 3 released. Kind 1 is the full geometry, 2 a coarse level, 3 a coarse level that knows
// its screen area (normalised device units, the whole view 4.0). Counted: each holder (a load
// queue entry, a render context's lists) keeps one reference, the creator's being the first;
// Release lets one go and by default deletes the request with the last.
class KX_API KxOglDrawRequest {
public:
    enum Kind : uint32_t { kFull = 1, kCoarse = 2, kCoarseWithArea = 3 };

    explicit KxOglDrawRequest(uint32_t status = 0) : status(status) {}
    virtual ~KxOglDrawRequest() = default;
    KxOglDrawRequest(const KxOglDrawRequest&) = delete;
    KxOglDrawRequest& operator=(const KxOglDrawRequest&) = delete;

    void AddReference() { ++references; }
    virtual void Release() {
        if (--references == 0) delete this;
    }

    uint32_t status;
    uint32_t kind = kFull;
    uint32_t triangleCount = 0;
    uint32_t finerTriangleCount = 0;  // what the finer levels below a coarse one add
    double screenArea = 4.0;          // kind 3
    uint32_t references = 1;
};
