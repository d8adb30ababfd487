#pragma once
#include <cstdint>

#include "runtime/api.h"

class KxOaInstanceLink;
class KxOpKernel;

// The select tool's rules of which occurrence a pick selects.
class KX_API KxOpSelectTool {
public:
    // The selection resolutions: which node of the picked occurrence's path is selected.
    enum Resolution : int32_t {
        eModelRoot = 0,         // the model's root
        eFirstLayer = 1,        // the first group of kind 2 below it, else the first non-partition
        eFirstObject = 2,       // the first node below it of no kind 2 or 3 that is no partition
        eDeepestKindOne = 3,    // the deepest group of kind 1 on the path, the picked node included
        eAboveShared = 4,       // the parent of the first shared node below the model root
        ePicked = 5,            // the picked node itself
        eSingleChildChain = 6,  // the top of the chain of only children the picked node ends
        eNone = 7,              // also selects nothing in the select operations
        eDeepestKindFour = 8,   // the deepest group of kind 4 strictly above the picked node
    };

    // The occurrence of that node on the link's path; the picked link for a resolution whose node
    // the path lacks, and for a resolution outside 0 to 8; null for a link of no model of the
    // document.
    static KxOaInstanceLink* ResolveLink(KxOpKernel* kernel, KxOaInstanceLink* link, int32_t resolution);
};
