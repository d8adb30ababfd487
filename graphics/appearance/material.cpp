// The fixed-function material and its record.
#include "graphics/appearance/material.h"

#include "storage/object_stream.h"

int32_t KxOglMaterial::s_type = 0;

namespace {

// Exact comparison without a tolerance, so colours that differ by rounding count as different.
bool SameColour(const float* a, const float* b) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

void SetColour(float* colour, float r, float g, float b) {
    colour[0] = r;
    colour[1] = g;
    colour[2] = b;
}

}  // namespace

void KxOglMaterial::RegisterNodeType() {
    KxOglNode::RegisterType(&s_type, "KxOglMaterial", KxOglNode::GetClassType(), KxOglNode::WriteAdapter,
                            KxOglCreateNode<KxOglMaterial>, KxOglNode::ReadAdapter);
}

void KxOglMaterial::UnregisterNodeType() {
    KxOglNode::UnregisterType(&s_type);
}

KxOglMaterial::KxOglMaterial() : shininess(0.2f), transparency(0) {
    SetColour(ambient, 0.16f, 0.16f, 0.16f);
    SetColour(diffuse, 0.8f, 0.8f, 0.8f);
    SetColour(specular, 0, 0, 0);
    SetColour(emissive, 0, 0, 0);
}

// Comparison through the node interface never finds two materials equal, not even with equal
// values; IsEqual below compares the contents.
bool KxOglMaterial::IsEqualTo(const KxOglNode*) const {
    return false;
}

// Fourteen floats without a version or count: four colours of three, then shininess and
// transparency. Read takes them in this order, so the two must change together.
void KxOglMaterial::Write(KxUWriteStream* stream) {
    stream->WriteFloatArray(ambient, 3);
    stream->WriteFloatArray(diffuse, 3);
    stream->WriteFloatArray(specular, 3);
    stream->WriteFloatArray(emissive, 3);
    stream->WriteFloat(shininess);
    stream->WriteFloat(transparency);
}

void KxOglMaterial::Read(KxUReadStream* stream) {
    stream->ReadFloatArray(ambient, 3);
    stream->ReadFloatArray(diffuse, 3);
    stream->ReadFloatArray(specular, 3);
    stream->ReadFloatArray(emissive, 3);
    shininess = stream->ReadFloat();
    transparency = stream->ReadFloat();
}

KxOglMaterial* KxOglMaterial::Clone() const {
    // Starts from the defaults and overwrites every field, so a new field needs a line here as
    // well as in Write, Read and IsEqual.
    KxOglMaterial* copy = new KxOglMaterial;
    SetColour(copy->ambient, ambient[0], ambient[1], ambient[2]);
    SetColour(copy->diffuse, diffuse[0], diffuse[1], diffuse[2]);
    SetColour(copy->specular, specular[0], specular[1], specular[2]);
    SetColour(copy->emissive, emissive[0], emissive[1], emissive[2]);
    copy->shininess = shininess;
    copy->transparency = transparency;
    return copy;
}

// Limits the value to 0.00001 through 1, so 2 becomes 1 and 0 becomes 0.00001, and shininess set
// here is never zero. Read and Clone assign the field directly, without this limit.
void KxOglMaterial::SetShininess(float value) {
    if (value > 1) {
        shininess = 1;
    } else if (value < 0.00001f) {
        shininess = 0.00001f;
    } else {
        shininess = value;
    }
}

bool KxOglMaterial::IsEqual(const KxOglMaterial& other) const {
    return SameColour(ambient, other.ambient) && SameColour(diffuse, other.diffuse) &&
           SameColour(specular, other.specular) && SameColour(emissive, other.emissive) &&
           shininess == other.shininess && transparency == other.transparency;
}
