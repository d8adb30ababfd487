#pragma once
#include "math/transform.h"

// The volume a camera sees: a perspective frustum (kind 0) or an orthographic box (kind 1), as a
// projection point P and four edge vectors. The near rectangle has its lower-left corner at
// P + C and the edges W and H; the far plane passes through P + D parallel to it. The viewing
// direction is that of H x W.
struct KxLViewVolume {
    int32_t kind;
    KxLVec3f projectionPoint;  // perspective: the eye; orthographic: the view axis on the near plane
    KxLVec3f cornerOffset;     // C
    KxLVec3f width;            // W
    KxLVec3f height;           // H
    KxLVec3f depth;            // D: perspective from the eye, orthographic from the near rectangle
};

static_assert(sizeof(KxLViewVolume) == 8 + 15 * sizeof(double), "the kind, then five vectors");

KX_API KxLViewVolume* KxLViewVolumeFrustum(KxLViewVolume* vol, double left, double right, double bottom,
                                           double top, double nearDistance, double farDistance);
KX_API KxLViewVolume* KxLViewVolumeOrtho(KxLViewVolume* vol, double left, double right, double bottom,
                                         double top, double nearDistance, double farDistance);
KX_API KxLViewVolume* KxLViewVolumePerspective(KxLViewVolume* vol, double fovy, double aspect,
                                               double nearDistance, double farDistance);
// Keeps the sub-rectangle given in fractions of the near rectangle.
KX_API KxLViewVolume* KxLViewVolumeNarrow(KxLViewVolume* vol, double left, double right, double bottom,
                                          double top);
KX_API KxLViewVolume* KxLViewVolumeCopy(KxLViewVolume* dst, const KxLViewVolume* src);
KX_API KxLViewVolume* KxLViewVolumeTransformAffine(const KxLViewVolume* vol, KxLViewVolume* out,
                                                   const KxLAffine3f* a);
KX_API KxLViewVolume* KxLViewVolumeTransformLinear(const KxLViewVolume* vol, KxLViewVolume* out,
                                                   const KxLMatrix3f* m);
KX_API KxLViewVolume* KxLViewVolumeTransformBy(const KxLViewVolume* vol, KxLViewVolume* out,
                                               const KxLTransform3f* t);

// World to clip space is p V Pr (the arrays of the OpenGL frustum and ortho matrices); returns Pr[15].
KX_API double KxLViewVolumeGetMatrices(const KxLViewVolume* vol, KxLAffine3f* view, KxLMatrix4f* projection);
KX_API void KxLViewVolumeGetMatrix(const KxLViewVolume* vol, KxLMatrix4f* m, KxLMatrix4f* inverse);
// Maps normalised device coordinates back to the world.
KX_API KxLMatrix4f* KxLViewVolumeGetUnprojectMatrix(const KxLViewVolume* vol, KxLMatrix4f* u);

// Left, right, top, bottom, near, far; every normal points into the volume.
KX_API KxLPlane3f* KxLViewVolumeGetPlanes(const KxLViewVolume* vol, KxLPlane3f* planes);
KX_API KxLPlane3f* KxLViewVolumeLeftPlane(const KxLViewVolume* vol, KxLPlane3f* plane);
KX_API KxLPlane3f* KxLViewVolumeRightPlane(const KxLViewVolume* vol, KxLPlane3f* plane);
KX_API KxLPlane3f* KxLViewVolumeTopPlane(const KxLViewVolume* vol, KxLPlane3f* plane);
KX_API KxLPlane3f* KxLViewVolumeBottomPlane(const KxLViewVolume* vol, KxLPlane3f* plane);
KxLPlane3f* KxLViewVolumeNearPlane(const KxLViewVolume* vol, KxLPlane3f* plane);
KxLPlane3f* KxLViewVolumeFarPlane(const KxLViewVolume* vol, KxLPlane3f* plane);
KX_API bool KxLViewVolumeContainsPoint(const KxLViewVolume* vol, const KxLVec3f* p);

// Near lower-left, near lower-right, near upper-left, near upper-right, then the far ones.
KX_API KxLVec3f* KxLViewVolumeGetCorners(const KxLViewVolume* vol, KxLVec3f* out);
KxLVec3f* KxLViewVolumeNearLowerLeft(const KxLViewVolume* vol, KxLVec3f* out);
KxLVec3f* KxLViewVolumeNearLowerRight(const KxLViewVolume* vol, KxLVec3f* out);
KxLVec3f* KxLViewVolumeNearUpperLeft(const KxLViewVolume* vol, KxLVec3f* out);
KxLVec3f* KxLViewVolumeNearUpperRight(const KxLViewVolume* vol, KxLVec3f* out);
KX_API KxLVec3f* KxLViewVolumeFarLowerLeft(const KxLViewVolume* vol, KxLVec3f* out);
KX_API KxLVec3f* KxLViewVolumeFarLowerRight(const KxLViewVolume* vol, KxLVec3f* out);
KX_API KxLVec3f* KxLViewVolumeFarUpperLeft(const KxLViewVolume* vol, KxLVec3f* out);
KX_API KxLVec3f* KxLViewVolumeFarUpperRight(const KxLViewVolume* vol, KxLVec3f* out);
// The point of the far plane that corresponds to the near-plane offset o.
KX_API KxLVec3f* KxLViewVolumeFarPoint(const KxLViewVolume* vol, KxLVec3f* out, const KxLVec3f* o);
KX_API KxLPlane3f* KxLViewVolumePlaneAtDistance(const KxLViewVolume* vol, KxLPlane3f* plane, double dist);
KX_API KxLVec3f* KxLViewVolumeViewDirection(const KxLViewVolume* vol, KxLVec3f* out);  // H x W
KX_API KxLVec3f* KxLViewVolumeDepthVector(const KxLViewVolume* vol, KxLVec3f* out);
// The world points that project to ndc in [-1, 1]; the Normalised forms take positions in [0, 1].
KX_API KxLLine3f* KxLViewVolumeProjectionLine(const KxLViewVolume* vol, KxLLine3f* line, const KxLVec2f* ndc);
KX_API KxLLine3f* KxLViewVolumeProjectionLineNormalised(const KxLViewVolume* vol, KxLLine3f* line,
                                                        const KxLVec2f* pos);
KX_API KxLVec3f* KxLViewVolumePlanePoint(const KxLViewVolume* vol, KxLVec3f* out, const KxLVec2f* ndc,
                                         double dist);
KX_API KxLVec3f* KxLViewVolumePlanePointNormalised(const KxLViewVolume* vol, KxLVec3f* out,
                                                   const KxLVec2f* pos, double dist);
