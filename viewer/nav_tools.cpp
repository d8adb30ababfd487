/*
 * Answers, by fixed id lists and ranges, which kinds of motion a navigation tool belongs to; one
 * tool may be in several classes, and an id in none of them gets false throughout.
 */
#include "viewer/nav_tools.h"

#include <algorithm>
#include <initializer_list>

namespace {

bool IsToolAmong(int32_t tool, std::initializer_list<int32_t> ids) {
    return std::find(ids.begin(), ids.end(), tool) != ids.end();
}

// Both ends count: 503 and 505 match, 502 and 506 do not. Shared by the pan-orbit and orbit tests,
// so a change here moves both.
bool IsSmartcamOrbit(int32_t tool) {
    return tool >= 503 && tool <= 505;
}

}  // namespace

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

bool IsWalkFlyTool(int32_t tool) {
    return IsToolAmong(tool, {508, 603, 604});
}

bool IsWalkTool(int32_t tool) {
    return tool == 508 || tool == 603;
}

bool IsFocalTool(int32_t tool) {
    return (tool >= 501 && tool <= 505) || IsToolAmong(tool, {602, 605, 607, 611, 612});
}

bool IsPanOrbitTool(int32_t tool) {
    return IsSmartcamOrbit(tool) || IsToolAmong(tool, {602, 605, 608, 609});
}

bool IsLookTool(int32_t tool) {
    return IsToolAmong(tool, {507, 508, 601, 603, 604, 610});
}

bool IsOrbitTool(int32_t tool) {
    return IsSmartcamOrbit(tool) || IsToolAmong(tool, {602, 605, 611});
}
