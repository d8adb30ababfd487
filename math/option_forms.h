#pragma once
#include "math/vector.h"

class KxUExOptionSet;
class KxUOptionValidator;

// Colours and points as option sub-sets: a colour at a path is the double options "red",
// "green", "blue" of the sub-set of class "color"; a 2D or 3D point the linear options "x", "y"
// ("z") of class "point2d" or "point3d". The Define forms build a template of those options (each
// with the level, flags 0 and the validator, which may be null), merge it into parent at path, or,
// without a parent, define it at path in both global trees; the sub-set gets the level, the flags
// with 0x2 and the class. They answer the template, which the caller drops, or null when the path
// was already defined and the template was dropped.
KX_API KxUExOptionSet* KxLDefineColourOptions(KxUExOptionSet* parent, const char* path,
                                              const KxLVec3f& colour, int32_t level, uint32_t flags,
                                              KxUOptionValidator* validator);
KX_API KxUExOptionSet* KxLDefineColourOptions(const char* path, const KxLVec3f& colour, int32_t level,
                                              uint32_t flags, KxUOptionValidator* validator);
KX_API KxUExOptionSet* KxLDefinePoint2Options(KxUExOptionSet* parent, const char* path, const KxLVec2f& p,
                                              int32_t level, uint32_t flags, KxUOptionValidator* validator);
KX_API KxUExOptionSet* KxLDefinePoint2Options(const char* path, const KxLVec2f& p, int32_t level,
                                              uint32_t flags, KxUOptionValidator* validator);
KX_API KxUExOptionSet* KxLDefinePoint3Options(KxUExOptionSet* parent, const char* path, const KxLVec3f& p,
                                              int32_t level, uint32_t flags, KxUOptionValidator* validator);
KX_API KxUExOptionSet* KxLDefinePoint3Options(const char* path, const KxLVec3f& p, int32_t level,
                                              uint32_t flags, KxUOptionValidator* validator);

// Readers give 0 for a component that is missing or of another kind, and zeros when there is no
// sub-set at the path; writers set the components in order and change nothing without a sub-set.
// Neither creates a set. The forms without a set work on the global tree under the options lock.
KX_API KxLVec3f* KxLColor3fFromOptions(KxLVec3f* out, const char* path);
KX_API void KxLColor3fToOptions(const char* path, const KxLVec3f& colour);
KX_API KxLVec2f* KxLPoint2FromOptions(KxLVec2f* out, KxUExOptionSet* set, const char* path);
KX_API KxLVec2f* KxLPoint2FromOptions(KxLVec2f* out, const char* path);
KX_API KxLVec3f* KxLPoint3FromOptions(KxLVec3f* out, KxUExOptionSet* set, const char* path);
KX_API KxLVec3f* KxLPoint3FromOptions(KxLVec3f* out, const char* path);
KX_API void KxLPoint2ToOptions(KxUExOptionSet* set, const char* path, const KxLVec2f& p);
KX_API void KxLPoint2ToOptions(const char* path, const KxLVec2f& p);
KX_API void KxLPoint3ToOptions(KxUExOptionSet* set, const char* path, const KxLVec3f& p);
KX_API void KxLPoint3ToOptions(const char* path, const KxLVec3f& p);

// Resets "path.red", "path.green" and "path.blue" of the global tree to their defaults, in turn.
KX_API void KxLResetColourOptions(const char* path);
