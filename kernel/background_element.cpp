#include "kernel/background_element.h"

#include "kernel/element_context.h"
#include "storage/object_stream.h"

namespace {

// The defaults as n/255 per component.
constexpr double kDefaultColours[KxOpBackground::eColourCount][3] = {
    {255, 255, 255}, {105, 140, 230}, {210, 240, 255}, {105, 140, 230},
    {210, 240, 255}, {120, 120, 120}, {220, 220, 220},
};

}  // namespace

KxOpBackground::KxOpBackground() {
    ResetColours();
}

void KxOpBackground::Assign(const KxOpBackground& other) {
    if (&other == this) return;
    m_style = other.m_style;
    for (int32_t i = 0; i < eColourCount; ++i) m_colours[i] = other.m_colours[i];
    // Without an environment there is nothing to switch the background on.
    m_backgroundOn = false;
}

bool KxOpBackground::Equals(const KxOpBackground& other) const {
    if (m_style != other.m_style) return false;
    for (int32_t i = 0; i < eColourCount; ++i) {
        const KxLVec3f& a = m_colours[i];
        const KxLVec3f& b = other.m_colours[i];
        if (!(a.x == b.x && a.y == b.y && a.z == b.z)) return false;
    }
    return true;
}

KxLVec3f KxOpBackground::GetDefaultColour(int32_t index) {
    const double* n = kDefaultColours[index];
    return {n[0] / 255.0, n[1] / 255.0, n[2] / 255.0};
}

void KxOpBackground::ResetColours() {
    for (int32_t i = 0; i < eColourCount; ++i) m_colours[i] = GetDefaultColour(i);
}

void KxOpBackgroundElement::CopyFrom(const KxOpElement& other) {
    m_background.Assign(static_cast<const KxOpBackgroundElement&>(other).m_background);
}

void KxOpBackgroundElement::SetPlainColour(const KxLVec3f& colour) {
    m_background.SetColour(0, colour);
    m_background.SetStyle(KxOpBackground::eBACKGROUND_PLAIN);
}
