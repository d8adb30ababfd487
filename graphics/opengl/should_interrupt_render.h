#pragma once
#include <cstdint>

#include "runtime/api.h"

// Asked by the graphics layer while it draws a large shape: non-zero stops the drawing early.
class KX_API KxOglGraphicsShouldInterruptRender {
public:
    virtual ~KxOglGraphicsShouldInterruptRender() = default;
    virtual int32_t ShouldInterruptRender() = 0;
};
