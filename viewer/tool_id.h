#pragma once
#include <cstdint>

#include "runtime/api.h"

class KxUEnumTable;

// The navigation tools: the wheel tools, the smart-camera tools and the navigator tools, which
// are also numbered 0-12 (index 6 has no tool of its own and stands for none).
enum KxNvToolId : int32_t {
    eKxNvToolNone = 0,
    eKxNvToolRingObject = 400,
    eKxNvToolRingBuilding = 401,
    eKxNvToolRingFull = 402,
    eKxNvToolRingMiniObject = 403,
    eKxNvToolRingMiniBuilding = 404,
    eKxNvToolRingMiniFull = 405,
    eKxNvToolSmartcamPan = 500,
    eKxNvToolSmartcamZoom = 501,
    eKxNvToolSmartcamZoomWindow = 502,
    eKxNvToolSmartcamOrbit = 503,
    eKxNvToolSmartcamOrbitFree = 504,
    eKxNvToolSmartcamOrbitConstrained = 505,
    eKxNvToolSmartcamLookAt = 506,
    eKxNvToolSmartcamLookAround = 507,
    eKxNvToolSmartcamWalk = 508,
    eKxNvToolNavigatorFixed = 600,
    eKxNvToolNavigatorSwivel = 601,
    eKxNvToolNavigatorExamine = 602,
    eKxNvToolNavigatorWalk = 603,
    eKxNvToolNavigatorFly = 604,
    eKxNvToolNavigatorTurntable = 605,
    eKxNvToolNavigatorIndex6 = 606,  // no tool: the slot of index 6, without a name
    eKxNvToolNavigatorZoom = 607,
    eKxNvToolNavigatorPanLocal = 608,
    eKxNvToolNavigatorPanWorld = 609,
    eKxNvToolNavigatorSwivelWorld = 610,
    eKxNvToolNavigatorOrbitWorld = 611,
    eKxNvToolNavigatorZoomBox = 612,
};

// The archive names of the tool ids ("tool"; 606 has none) and of the navigator indexes (the
// old attribute "paradigm"), added to table.
KX_API void KxNvAddToolNames(KxUEnumTable* table);
KX_API void KxNvAddToolIndexNames(KxUEnumTable* table);

// The navigator tools 600-612 by their index 0-12 (old documents store the index): index 6 is no
// tool.
inline int32_t KxNvToolFromIndex(int32_t index) {
    return index == 6 ? 0 : 600 + index;
}
inline int32_t KxNvToolIndex(int32_t id) {
    return id >= 600 && id <= 612 ? id - 600 : 6;
}
