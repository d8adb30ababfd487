/*
 * Builds a top face's plane from the frame's normal and a height along it; the frame's centre
 * plays no part.
 */
#include "tools/zone_footprint.h"

KxLPlane3f KxOpZoneFootprint::TopPlaneOf(const KxOpZoneFrame& frame, double top) {
    return {frame.normal, top};
}
