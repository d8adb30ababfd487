// The render device's state that the system keeps and the geometry reads: the point-size setter
// that flushes only on a change, and the attribute flags a draw may use.
#include "graphics/geometry/render_device.h"

void KxOglOGSDevice::SetPointSize(float size) {
    if (size == pointSizeInForce) return;
    Flush();
    pointSizeInForce = size;
}
