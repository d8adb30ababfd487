/*
 * Copies a viewer's active clip planes into doubles and tests points and boxes against them. The
 * planes bound an intersection, so a single negative side value rejects, and a volume without
 * planes accepts everything.
 */
#include "views/section_volume.h"

#include "math/line_plane.h"
#include "viewer/viewer.h"

namespace {

double Side(const double plane[4], double x, double y, double z) {
    return plane[0] * x + plane[1] * y + plane[2] * z - plane[3];
}

}  // namespace

void KxOpSectionVolumeFromViewer(KxOpSectionVolume* out, const KxOaViewer& viewer) {
    KxLPlane3f planes[6];
    out->count = viewer.clipPlanes.GetActivePlanes(planes);
    for (int32_t i = 0; i < out->count; ++i) {
        out->planes[i][0] = planes[i].normal.x;
        out->planes[i][1] = planes[i].normal.y;
        out->planes[i][2] = planes[i].normal.z;
        out->planes[i][3] = planes[i].distance;
    }
}

bool KxOpSectionVolumeContains(const KxOpSectionVolume& volume, const KxLVec3f& point) {
    // No plane has index -1, so nothing is skipped.
    return KxOpSectionVolumeContainsExcept(volume, point, -1);
}

bool KxOpSectionVolumeContainsExcept(const KxOpSectionVolume& volume, const KxLVec3f& point,
                                     int32_t skipIndex) {
    for (int32_t i = 0; i < volume.count; ++i)
        if (i != skipIndex && Side(volume.planes[i], point.x, point.y, point.z) < 0.0) return false;
    return true;
}

bool KxOpSectionVolumeMayIntersectBox(const KxOpSectionVolume& volume, const KxLBox3f& box) {
    for (int32_t i = 0; i < volume.count; ++i) {
        const double* p = volume.planes[i];
        // Picks the corner farthest along the normal: for plane (1, 0, 0, 5) and x from 2 to 4, 4
        // - 5 = -1 rejects the box. True stays a maybe, since planes are tested one by one.
        const double x = p[0] > 0.0 ? box.max.x : box.min.x;
        const double y = p[1] > 0.0 ? box.max.y : box.min.y;
        const double z = p[2] > 0.0 ? box.max.z : box.min.z;
        if (Side(p, x, y, z) < 0.0) return false;
    }
    return true;
}
