#pragma once
#include <cstdint>

#include "runtime/api.h"

class KxOglGraphicsContext;
class KxOglPickFrustumContext;
class KxOglSimplePrimitives;

// The drawer a render cache manager attaches to one representation, which owns and deletes it.
// The stamp is the manager generation the renderer's data were made under.
class KX_API KxPlRenderer {
public:
    virtual ~KxPlRenderer() = default;
    virtual void Draw(KxOglGraphicsContext* context) = 0;
    // Drops the drawing data; the renderer stays attached.
    virtual void Release() = 0;
    // Whether the data suit the context (null: whatever context asks).
    virtual bool IsValidFor(KxOglGraphicsContext* context) = 0;
    virtual bool Pick(KxOglPickFrustumContext* context) = 0;
    virtual void EmitPrimitives(KxOglSimplePrimitives* sink) = 0;
    // False leaves the pick to the emitted primitives.
    virtual bool HandlesPick(KxOglPickFrustumContext* context) = 0;
    virtual int32_t GetGeneration() = 0;

    uint16_t stamp = 0;
};
