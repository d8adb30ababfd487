#pragma once
#include "graphics/geometry/sinks.h"

class KxOglVertexArray;

// A sink that builds one vertex array from whatever a geometry emits: how geometry of another form
// becomes a vertex array. Used once: Reset, one or more emissions, Flush, then GetVertexArray.
// The by-record slots and the three added operations do nothing here; the geometry subsystem's
// generator gives them their bodies.
class KX_API KxOglVertexArrayGenerator : public KxOglSimplePrimitives {
public:
    virtual void Reset() {}
    virtual void Flush() {}
    // The array built, not counted for the caller; null when the emission gave none.
    virtual KxOglVertexArray* GetVertexArray() = 0;
};
