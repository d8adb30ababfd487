#pragma once
#include <cstdint>

#include "runtime/api.h"

// A draw of loaded geometry that needs device data prepared first. Status above 1 means the
// geometry must prepare device data for it: 2 pending on the device, 3 released. Owned by the load
// queue entry that carries it, or shared by a queue owner as its pinned request.
class KX_API KxOglDrawRequest {
public:
    explicit KxOglDrawRequest(uint32_t status = 0) : status(status) {}
    virtual ~KxOglDrawRequest() = default;
    KxOglDrawRequest(const KxOglDrawRequest&) = delete;
    KxOglDrawRequest& operator=(const KxOglDrawRequest&) = delete;

    uint32_t status;
};
