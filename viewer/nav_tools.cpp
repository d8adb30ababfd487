#include "viewer/nav_tools.h"

bool IsNavigatorWalkFlyTool(int32_t tool) {
    return tool == 603 || tool == 604;
}

bool IsUprightTool(int32_t tool) {
    switch (tool) {
        case 503:
        case 505:
        case 507:
        case 508:
        case 603:
        case 605:
        case 609:
        case 610:
        case 611:
            return true;
        default:
            return false;
    }
}
