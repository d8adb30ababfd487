#pragma once
#include "runtime/api.h"

// Component "KxOgGeometry": the analytic entities as one module; its first start starts the
// curves, surfaces and 2D curves, its last stop stops them.
class KX_API KxOgGeometry {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();
};

// Component "KxOgBRepFaceter": registered with the geometry builder's modules; it has no
// operations of its own.
class KX_API KxOgBRepFaceter {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();
};
