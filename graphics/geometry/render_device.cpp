// The render device's state that the system keeps and the geometry reads: the point-size setter
// that flushes only on a change, and the attribute flags a draw may use.
#include "graphics/geometry/render_device.h"

#include "graphics/appearance/appearance.h"
#include "graphics/geometry/sinks.h"

void KxOglOGSDevice::SetPointSize(float size) {
    if (size == pointSizeInForce) return;
    Flush();
    pointSizeInForce = size;
}

uint32_t KxOglOGSDevice::GetEffectiveAttributes(uint32_t requested) {
    uint32_t a = requested & allowedAttributes;
    if (appearancesActive) {
        // The override's lighting wins over the base's; with neither, normals stay.
        const KxOglAppearance* lit = nullptr;
        if (overrideAppearance && (overrideAppearance->flags & KxOglAppearance::kHasLighting)) {
            lit = overrideAppearance;
        } else if (baseAppearance && (baseAppearance->flags & KxOglAppearance::kHasLighting)) {
            lit = baseAppearance;
        }
        if (lit && !lit->lighting) a &= ~eKxOglNormals;
        if (baseAppearance && (baseAppearance->flags & KxOglAppearance::kIgnoreVertexColours))
            a &= ~eKxOglColours;
    }
    currentAttributes = a;
    return a;
}
