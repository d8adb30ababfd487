// Typed values. Point blocks come from the engine allocator with their exact size, so Clear frees
// them with the size their kind implies.
#include "runtime/data.h"

#include "runtime/memory.h"
#include "runtime/string.h"

namespace {

size_t PointBytes(int32_t type) {
    return (type == KxUData::ePoint3 ? 3 : 2) * sizeof(double);
}

}  // namespace

void KxUData::Clear() {
    if (IsPoint()) KxUMemory::Free(m_value.point, PointBytes(m_type), 8);
    if (m_type == eWString) KxUWcsFree(m_value.wide);
    if (m_type == eString) KxUStrFree(m_value.narrow);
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

void KxUData::SetInt32(int32_t value) {
    Clear();
    m_type = eInt32;
    m_value.bits = int64_t(uint32_t(value));
}

void KxUData::SetBool(bool value) {
    Clear();
    m_type = eBool;
    m_value.bits = value ? 1 : 0;
}

void KxUData::SetTime(int64_t seconds) {
    Clear();
    m_type = eTime;
    m_value.bits = seconds;
}

void KxUData::SetDouble(double value, int32_t kind) {
    Clear();
    const bool keeps = kind == eReal || kind == eLinear || kind == eArea || kind == eVolume;
    m_type = keeps ? kind : eAngle;
    m_value.real = value;
}

void KxUData::SetWString(const char16_t* text) {
    if (m_type == eWString && m_value.wide == text) return;
    char16_t* copy = KxUWcsDup(text);
    Clear();
    m_type = eWString;
    m_value.wide = copy;
}

void KxUData::SetString(const char* text) {
    if (m_type == eString && m_value.narrow == text) return;
    char* copy = KxUStrDup(text);
    Clear();
    m_type = eString;
    m_value.narrow = copy;
}

void KxUData::ToString(KxUString* out) const {
    switch (m_type) {
        case eNone:
            out->Assign(u"<<none>>");
            break;
        case eInt32:
            out->Format(u"%d", GetInt32());
            break;
        case eBool:
            out->Assign(GetInt32() ? u"True" : u"False");
            break;
        case eWString:
            out->Assign(m_value.wide ? m_value.wide : u"<<null>>");
            break;
        case eTime:
            out->Format(u"%I64u", uint64_t(m_value.bits));
            break;
        case eName:
            out->Assign(u"<<null>>");
            break;
        case eString:
            if (m_value.narrow)
                out->Format(u"%hs", m_value.narrow);
            else
                out->Assign(u"<<null>>");
            break;
        case ePoint3:
            out->Format(u"%.16g, %.16g, %.16g", m_value.point[0], m_value.point[1], m_value.point[2]);
            break;
        case ePoint2:
            out->Format(u"%.16g, %.16g", m_value.point[0], m_value.point[1]);
            break;
        default:
            if (IsDouble())
                out->Format(u"%.16g", m_value.real);
            else
                out->Assign(u"<<notimpl>>");
            break;
    }
}
