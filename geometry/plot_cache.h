#pragma once
#include <cstdint>

#include "runtime/api.h"

class KxPlCoreShapeRepresentation;
struct KxOglRenderValues;

// Component "KxPlCacheManager": the top component of the 2D drawing model, which the scene
// registry starts with itself. It brings up the error reporting, the object streams and the
// registry that the model's types use, then the model's own components.
//
// An object of the class is the process-wide 2D render cache manager, which keeps drawing data of
// representations. Nothing is installed by default: without one, representations have nothing to
// render and no statistics to give.
class KX_API KxPlCacheManager {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    // The installed manager (not owned), or null.
    static KxPlCacheManager* Get();
    // Null removes the manager; the caller keeps it alive while installed.
    static void Install(KxPlCacheManager* manager);

    virtual ~KxPlCacheManager() = default;
    // Fills the statistics of a representation the manager renders; whether it did.
    virtual bool GetRenderStats(KxPlCoreShapeRepresentation* representation, KxOglRenderValues* stats) = 0;
};
