#pragma once
#include <cstdint>

#include "runtime/api.h"

class KxUName;

// How far a converting reader collapses groups after loading (stored in
// "model.performance.load.collapse" as a numbered name of "KxOaCollapseType").
enum KxOaCollapseType : int32_t {
    eKxOaCollapseNone = 0,
    eKxOaCollapseMarked = 1,       // only groups already marked for collapse
    eKxOaCollapseFirstUnkept = 2,  // also the first groups below the partition not kept apart
    eKxOaCollapseFirstKept = 3,    // also the first groups kept apart
    eKxOaCollapseEverything = 4,   // everything below the partition as one group
};

// The option value of a collapse type: a new name "KxOaCollapseType:<value>" (count 0).
KX_API KxUName* KxOaCollapseTypeValue(int32_t value);

// Component "KxOaGlobalProps": the model performance options "model.performance.merge" and
// "model.performance.load", defined in both global option trees while the component runs.
class KX_API KxOaGlobalProps {
public:
    static void Initialise();
    static void Terminate();
    static int32_t IsInitialised();
};
