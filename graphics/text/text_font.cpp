// The font description record: an owned face name and four values.
#include "graphics/text/text_font.h"

#include "runtime/string.h"

KxOglTextFont::KxOglTextFont(const char16_t* faceName, int32_t pointSize, int32_t weight, bool italic,
                             bool strikeOut)
    : pointSize(pointSize), weight(weight), italic(italic), strikeOut(strikeOut) {
    SetFaceName(faceName);
}

KxOglTextFont::KxOglTextFont(const KxOglTextFont& other)
    : pointSize(other.pointSize), weight(other.weight), italic(other.italic), strikeOut(other.strikeOut) {
    SetFaceName(other.m_faceName);
}

KxOglTextFont& KxOglTextFont::operator=(const KxOglTextFont& other) {
    // Without this test SetFaceName would be given the very string it is about to replace.
    if (this == &other) return *this;
    SetFaceName(other.m_faceName);
    pointSize = other.pointSize;
    weight = other.weight;
    italic = other.italic;
    strikeOut = other.strikeOut;
    return *this;
}

KxOglTextFont::~KxOglTextFont() {
    KxUWcsFree(m_faceName);
}

void KxOglTextFont::SetFaceName(const char16_t* name) {
    // Null and an empty name are both stored as null, so there is one form for no face.
    KxUWcsAssign(&m_faceName, name && name[0] ? name : nullptr);
}

const char16_t* KxOglTextFont::GetFaceName() const {
    return m_faceName ? m_faceName : u"";
}

bool KxOglTextFont::operator==(const KxOglTextFont& other) const {
    // Compares through GetFaceName, which turns a null name into an empty string, so KxUWcsCompare
    // gets no null pointer and two descriptions without a face are equal.
    return KxUWcsCompare(GetFaceName(), other.GetFaceName()) == 0 && pointSize == other.pointSize &&
           weight == other.weight && italic == other.italic && strikeOut == other.strikeOut;
}
