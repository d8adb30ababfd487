#pragma once
#include <cstdint>

#include "math/box.h"
#include "math/vector.h"
#include "runtime/api.h"

class KxOaViewer;

// The clip planes active in a viewer, for overlays that test points and boxes against them:
// count planes a·x + b·y + c·z = d, the inside where a·x + b·y + c·z − d is not negative for
// every one. Exact doubles, no tolerance.
struct KxOpSectionVolume {
    int32_t count = 0;
    double planes[6][4] = {};
};

// The enabled planes in plane mode, the six faces of the box in box mode, none when disabled.
KX_API void KxOpSectionVolumeFromViewer(KxOpSectionVolume* out, const KxOaViewer& viewer);
KX_API bool KxOpSectionVolumeContains(const KxOpSectionVolume& volume, const KxLVec3f& point);
// As Contains without the plane at skipIndex (an index of no plane skips nothing).
KX_API bool KxOpSectionVolumeContainsExcept(const KxOpSectionVolume& volume, const KxLVec3f& point,
                                            int32_t skipIndex);
// False once one plane has the whole box on its negative side.
KX_API bool KxOpSectionVolumeMayIntersectBox(const KxOpSectionVolume& volume, const KxLBox3f& box);
