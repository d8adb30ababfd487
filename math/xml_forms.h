#pragma once
#include "math/rotation.h"
#include "math/transform.h"

class KxUXMLStream;

// The XML forms of the math values: each call writes the value when the archive writes and reads
// it when the archive reads. The element forms answer the result of their end-element call; a
// missing attribute leaves its component as it was.
KX_API bool KxLVec2fSerialisePos(KxLVec2f* v, KxUXMLStream* archive);     // "pos2f"
KX_API bool KxLVec2fSerialise(KxLVec2f* v, KxUXMLStream* archive);        // "vec2f"
KX_API bool KxLVec3fSerialisePos(KxLVec3f* v, KxUXMLStream* archive);     // "pos3f"
KX_API bool KxLVec3fSerialise(KxLVec3f* v, KxUXMLStream* archive);        // "vec3f"
KX_API bool KxLColour3fSerialise(KxLVec3f* c, KxUXMLStream* archive);     // "color3f", red as "x"
KX_API bool KxLVec2fSerialiseFields(KxLVec2f* v, KxUXMLStream* archive);  // "x", "y" on the open element
KX_API bool KxLVec3fSerialiseFields(KxLVec3f* v, KxUXMLStream* archive);  // "x", "y", "z"

// "box3f" holding "min" and "max", each a "pos3f".
KX_API bool KxLBox3fSerialise(KxLBox3f* box, KxUXMLStream* archive);
// "plane": "distance", then the normal as "vec3f"; read as stored, not normalised.
KX_API bool KxLPlane3fSerialise(KxLPlane3f* plane, KxUXMLStream* archive);
// "rotation" holding "quaternion" with "a", "b", "c", "d" for x, y, z, w. Attributes that are
// missing keep q's values. What is read is unit: kept as stored when its length is 1 to rounding
// (KxLRotationIsUnit), else normalised; a zero-length or non-finite quaternion becomes the identity,
// so that a damaged file never yields NaN. Answers whether the archive writes.
KX_API bool KxLRotationSerialise(KxLRotation* q, KxUXMLStream* archive);
