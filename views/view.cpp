#include "views/view.h"

#include "math/vector.h"

bool KxOpView::GetLocation(KxLVec3f* out) const {
    *out = m_value.GetViewPoint().camera.position;
    return true;
}
