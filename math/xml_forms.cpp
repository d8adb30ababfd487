// XML forms of the math values. Only the end-element results are reported: a missing attribute
// leaves the value as it was and is the archive's to record. An element that is missing is not
// ended either, so that the reader stays inside the element it was in.
#include "math/xml_forms.h"

#include <cmath>

#include "storage/xml_stream.h"

namespace {

bool Element2(const char16_t* name, KxLVec2f* v, KxUXMLStream* archive) {
    if (!archive->BeginElement(name, false)) return false;
    KxLVec2fSerialiseFields(v, archive);
    return archive->EndElement(name);
}

bool Element3(const char16_t* name, KxLVec3f* v, KxUXMLStream* archive) {
    if (!archive->BeginElement(name, false)) return false;
    KxLVec3fSerialiseFields(v, archive);
    return archive->EndElement(name);
}

bool Corner(const char16_t* name, KxLVec3f* v, KxUXMLStream* archive) {
    if (!archive->BeginElement(name, false)) return false;
    KxLVec3fSerialisePos(v, archive);
    return archive->EndElement(name);
}

}  // namespace

bool KxLVec2fSerialiseFields(KxLVec2f* v, KxUXMLStream* archive) {
    const bool x = archive->DoubleAttribute(u"x", &v->x);
    const bool y = archive->DoubleAttribute(u"y", &v->y);
    return x && y;
}

bool KxLVec3fSerialiseFields(KxLVec3f* v, KxUXMLStream* archive) {
    const bool x = archive->DoubleAttribute(u"x", &v->x);
    const bool y = archive->DoubleAttribute(u"y", &v->y);
    const bool z = archive->DoubleAttribute(u"z", &v->z);
    return x && y && z;
}

bool KxLVec2fSerialisePos(KxLVec2f* v, KxUXMLStream* archive) {
    return Element2(u"pos2f", v, archive);
}
bool KxLVec2fSerialise(KxLVec2f* v, KxUXMLStream* archive) {
    return Element2(u"vec2f", v, archive);
}
bool KxLVec3fSerialisePos(KxLVec3f* v, KxUXMLStream* archive) {
    return Element3(u"pos3f", v, archive);
}
bool KxLVec3fSerialise(KxLVec3f* v, KxUXMLStream* archive) {
    return Element3(u"vec3f", v, archive);
}
bool KxLColour3fSerialise(KxLVec3f* c, KxUXMLStream* archive) {
    return Element3(u"color3f", c, archive);
}

bool KxLBox3fSerialise(KxLBox3f* box, KxUXMLStream* archive) {
    if (!archive->BeginElement(u"box3f", false)) return false;
    Corner(u"min", &box->min, archive);
    Corner(u"max", &box->max, archive);
    return archive->EndElement(u"box3f");
}

bool KxLPlane3fSerialise(KxLPlane3f* plane, KxUXMLStream* archive) {
    if (!archive->BeginElement(u"plane", false)) return false;
    archive->DoubleAttribute(u"distance", &plane->distance);
    KxLVec3fSerialise(&plane->normal, archive);
    return archive->EndElement(u"plane");
}

bool KxLRotationSerialise(KxLRotation* q, KxUXMLStream* archive) {
    KxLRotation value = *q;
    const bool writing = archive->IsWriting() != 0;
    if (!archive->BeginElement(u"rotation", false)) return writing;
    if (archive->BeginElement(u"quaternion", false)) {
        archive->DoubleAttribute(u"a", &value.x);
        archive->DoubleAttribute(u"b", &value.y);
        archive->DoubleAttribute(u"c", &value.z);
        archive->DoubleAttribute(u"d", &value.w);
        archive->EndElement(u"quaternion");
    }
    archive->EndElement(u"rotation");
    if (!writing) {
        // A rotation must come back unit. One of length 1 to rounding (every one this writer
        // writes) comes back as it was written, so that saving an unchanged document saves the
        // same values; another length is normalised, and one that is zero, too small or too large
        // to divide by, or not finite, gives the identity.
        const double length =
            std::sqrt(value.x * value.x + value.y * value.y + value.z * value.z + value.w * value.w);
        if (KxLRotationIsUnit(&value)) {
            *q = value;
        } else if (std::isfinite(length) && length > 0.0 && std::isfinite(1.0 / length)) {
            *q = value;
            KxLRotationNormalise(q);
        } else {
            KxLRotationSetIdentity(q);
        }
    }
    return writing;
}
