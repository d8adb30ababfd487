#pragma once
#include <cstdint>
#include <span>

#include "math/box.h"
#include "math/vector.h"

class KxNvNavBase;
class KxOaPartition;

// One standard view of the view menu: the direction the camera looks in and the up it takes when
// the model's up is parallel to that direction, both in the model's axes (x its side, y its front,
// z its up), and the command's usage event.
struct QuarloViewDirection {
    int32_t id;
    KxLVec3f direction;
    KxLVec3f fallbackUp;
    const char16_t* event;
};

std::span<const QuarloViewDirection> QuarloViewDirections();
const QuarloViewDirection* QuarloFindViewDirection(int32_t id);  // null for any other id

// A model's axes in the world, unit and perpendicular, side = front x up. A document says its up and
// may say its front; a missing front follows from the up as the kernel derives it. Without a model
// or an up they are the world's own (z up, y front), in which the table's vectors are the world's.
struct QuarloModelAxes {
    KxLVec3f side = {1, 0, 0};
    KxLVec3f front = {0, 1, 0};
    KxLVec3f up = {0, 0, 1};

    static QuarloModelAxes Of(const KxOaPartition* model);
    KxLVec3f ToWorld(const KxLVec3f& v) const;
};

// The camera of a standard view: looking along the view's direction, turned into the model's axes,
// with the navigator's world up as up unless that is parallel to the direction (then the view's
// fallback up); asking again for the view shown turns the camera around. Then the camera frames box.
void QuarloShowStandardView(KxNvNavBase* nav, const QuarloModelAxes& axes, const QuarloViewDirection& view,
                            const KxLBox3f& box);
// Frames box: the navigator's scene box becomes box and the camera zooms onto it.
void QuarloZoomToBox(KxNvNavBase* nav, const KxLBox3f& box);
