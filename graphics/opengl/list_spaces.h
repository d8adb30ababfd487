#pragma once
#include <cstdint>

#include "runtime/api.h"

// The name spaces OpenGL display lists live in. Each context record makes one of its own; contexts
// that share their lists (the window layer makes them share) hold the same one, counted, so that a
// space ends with its last holder. Lists compiled in a space are called only while it is live and
// only in contexts that hold it, so a list of a context that is gone is never called. Values are
// never reused, never 0 or -1. Used only on the thread that owns the contexts.
class KX_API KxOglListSpaces {
public:
    static int32_t Create();  // a new space, held once for the caller
    static void Retain(int32_t space);
    // The last release ends the space; an unknown space is ignored.
    static void Release(int32_t space);
    static bool IsLive(int32_t space);
};
