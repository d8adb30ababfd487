#pragma once
#include "viewer/traversal.h"

class KxOcRenderTraversal;

// The render cull test: decides for one node whether it is visible, how large it is on screen
// and with which priority it is drawn, counting what it rejects into the traversal.
class KX_API KxOcRenderTravCull {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    // Non-zero: visit the node. The mask holds the planes the box may still cross (bit 0 x, bit 1
    // y, bit 2 the eye plane); the planes found clear are cleared in the stored mask. A culled
    // node gets drawnFrame = frameNumber when markCulled is set and it lies outside a clip plane
    // or behind the eye.
    static int32_t EvaluateNode(const KxOcTravCull* cull, KxOcRenderTraversal* traversal, int32_t markCulled,
                                KxOcTraversable* node, uint32_t mask, KxOcEvaluation* out);
};
