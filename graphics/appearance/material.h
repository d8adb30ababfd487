#pragma once
#include <cstddef>
#include <cstdint>

#include "graphics/geometry/node.h"

// The fixed-function material: four colours, shininess and transparency, all floats. Compared by
// value only through IsEqual: the node equality answers false for any two materials.
class KX_API KxOglMaterial : public KxOglNode {
public:
    // Registered by the context component.
    static void RegisterNodeType();
    static void UnregisterNodeType();
    static int32_t GetClassType() { return s_type; }

    // Ambient 0.16, diffuse 0.8, specular and emissive 0, shininess 0.2, transparency 0.
    KxOglMaterial();

    int32_t GetType() const override { return s_type; }
    bool IsEqualTo(const KxOglNode* other) const override;
    size_t GetSize() const override { return sizeof(KxOglMaterial); }
    // Four float arrays of three, then shininess and transparency; reading overwrites all 14.
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;
    virtual KxOglMaterial* Clone() const;  // a new material, count 0

    // Clamped to [0.00001, 1].
    void SetShininess(float value);
    // All 14 floats equal; a NaN equals nothing.
    bool IsEqual(const KxOglMaterial& other) const;

    float ambient[3];
    float diffuse[3];
    float specular[3];
    float emissive[3];
    float shininess;     // 0..1; the OpenGL exponent is 128 times it
    float transparency;  // 0 opaque .. 1 invisible

    static int32_t s_type;
};
