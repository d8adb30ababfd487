#pragma once
#include <cstdint>

#include "runtime/api.h"

// Component "KxPlCacheManager": the top component of the 2D drawing model, which the scene
// registry starts with itself. It brings up the error reporting, the object streams and the
// registry that the model's types use.
class KX_API KxPlCacheManager {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();
};
