#pragma once
#include "runtime/api.h"

class KxOaCoreShape;
class KxOaGLContext;
class KxOglDrawRequest;

// The levels of detail of one geometry, reached from its geometry reference: a choice for the view
// and the chain from a coarse level to finer ones. Levels are draw requests of kind 1 (the full
// geometry), 2 or 3 (coarse); a request handed out carries one reference for the caller.
class KX_API KxOaLevelProvider {
public:
    virtual ~KxOaLevelProvider() = default;
    // The level to draw the shape with in the context's view, or null for the shape as it is.
    virtual KxOglDrawRequest* ChooseLevel(KxOaCoreShape* shape, KxOaGLContext* context) = 0;
    // The next finer level after level, or null at the end of the chain.
    virtual KxOglDrawRequest* NextLevel(KxOaCoreShape* shape, KxOglDrawRequest* level) = 0;
    // Whether the level's data can be drawn without waiting.
    virtual bool IsLevelReady(KxOaCoreShape* shape, KxOglDrawRequest* level) = 0;
};
