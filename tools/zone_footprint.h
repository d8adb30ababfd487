#pragma once
#include <vector>

#include "math/line_plane.h"
#include "math/vector.h"
#include "runtime/api.h"

// A drawing frame of zones: its centre, axes and normal (world).
struct KxOpZoneFrame {
    KxLVec3f centre = {0, 0, 0};
    KxLVec3f x = {1, 0, 0};
    KxLVec3f y = {0, 1, 0};
    KxLVec3f normal = {0, 0, 1};
};

// The editable form of a box zone: the heights of its top and bottom faces along the frame
// normal and the corners of its top face (world), four for a box zone.
struct KX_API KxOpZoneFootprint {
    // The plane of the normal through normal * top.
    static KxLPlane3f TopPlaneOf(const KxOpZoneFrame& frame, double top);
    KxLPlane3f GetTopPlane() const { return TopPlaneOf(frame, top); }

    double top = 0;
    double bottom = 0;
    KxOpZoneFrame frame;
    std::vector<KxLVec3f> corners;
};
