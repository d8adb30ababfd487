#pragma once
#include <cstdint>

#include "runtime/api.h"

// The OpenGL context of a view.
class KX_API KxOglContext {
public:
    // Component "KxOglContext": registers the node types "KxOglMaterial" and then
    // "KxOglAppearance"; the last Term unregisters them in the same order.
    static void Init();
    static void Term();
    static int32_t IsInitialised();
};
