#pragma once
#include <cstdint>

#include "runtime/api.h"

class KxPlCoreShapeRepresentation;
struct KxLBox2f;
struct KxOglRenderValues;

// Component "KxPlCacheManager": the top component of the 2D drawing model, which the scene
// registry starts with itself. It brings up the error reporting, the object streams and the
// registry that the model's types use, then the model's own components: the path stream style,
// the stroke, the core shape (with everything a sheet of figures holds) and the paper style.
//
// An object of the class is the process-wide 2D render cache manager, which keeps drawing data of
// representations. Nothing is installed by default: without one, representations have nothing to
// render and no statistics to give, and every build of a sheet goes on.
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
    // A build of shapes over extent starts; false stops it before any shape is made.
    virtual bool Begin(const KxLBox2f* extent, int32_t argument) = 0;
    // Whether the manager draws the representation.
    virtual bool Renders(KxPlCoreShapeRepresentation* representation) = 0;
    // Fills the statistics of a representation the manager renders; whether it did.
    virtual bool GetRenderStats(KxPlCoreShapeRepresentation* representation, KxOglRenderValues* stats) = 0;
    // The build begun last has ended.
    virtual void End() = 0;
    // The manager's generation of the representation's drawing data.
    virtual int32_t GetGeneration(KxPlCoreShapeRepresentation* representation) = 0;

    uint16_t generation = 0;  // the current generation
};
