#pragma once
#include "math/rotation.h"
#include "runtime/api.h"

class KxOaClipPlaneSet;
class KxOpAnonView;

// The blends that key frames and the animation engine share; t runs from a (0) to b (1).

// out = a + (b - a) t; out is not written when a equals b exactly.
KX_API void LerpVector(const KxLVec3f& a, const KxLVec3f& b, double t, KxLVec3f* out);
// a followed by t of the relative rotation from a to b, taken as an axis and an angle (the shorter
// of the two angles that make it).
KX_API void SlerpRotation(const KxLRotation& a, const KxLRotation& b, double t, KxLRotation* out);
// out holds a copy of a and changes only when a and b clip alike: planes whose normals agree
// (within 1e-12) move along their normal, a box moves both corners.
KX_API void LerpClipPlanes(const KxOaClipPlaneSet& a, const KxOaClipPlaneSet& b, double t,
                           KxOaClipPlaneSet* out);
// The camera position and height and the clip planes of out, which starts as a copy of a.
KX_API void LerpView(const KxOpAnonView& a, const KxOpAnonView& b, double t, KxOpAnonView* out);
// The camera rotation of out.
KX_API void SlerpViewRotation(const KxOpAnonView& a, const KxOpAnonView& b, double t, KxOpAnonView* out);
