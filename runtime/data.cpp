// Typed values. Point blocks come from the engine allocator with their exact size, so Clear frees
// them with the size their kind implies.
#include "runtime/data.h"

#include "runtime/memory.h"

namespace {

size_t PointBytes(int32_t type) {
    return (type == KxUData::ePoint3 ? 3 : 2) * sizeof(double);
}

}  // namespace

void KxUData::Clear() {
    if (IsPoint()) KxUMemory::Free(m_value.point, PointBytes(m_type), 8);
    m_type = eNone;
    m_value.bits = 0;
}

void KxUData::SetPoint(Type type, const double* values, int32_t count) {
    Clear();
    double* block = static_cast<double*>(KxUMemory::Alloc(PointBytes(type), 8, 0));
    if (!block) return;
    for (int32_t i = 0; i < count; ++i) block[i] = values[i];
    m_type = type;
    m_value.point = block;
}

void KxUData::SetPoint3(double x, double y, double z) {
    const double values[3] = {x, y, z};
    SetPoint(ePoint3, values, 3);
}

void KxUData::SetPoint2(double x, double y) {
    const double values[2] = {x, y};
    SetPoint(ePoint2, values, 2);
}
