#pragma once
#include <cstdint>

#include "bridge/json_object.h"
#include "math/transform.h"

// A placement and whether it mirrors, as the transform exports hand it over.
struct KX_API KxOpBridgeTransform {
    KxLTransform3f transform;
    int32_t reverses = 0;
};

// "Transform3D", version 1: a placement by its scale, scale orientation, rotation and translation,
// the angles in the text in degrees about X, Y and Z. Every key is optional on reading, the missing
// ones identity; without "Reverses" the placement mirrors exactly when its determinant is negative.
// Writing gives all five keys of the placement's decomposition.
class KX_API KxOpJsonTransform3D : public KxOpJsonObject {
public:
    KxOpJsonTransform3D();  // the identity, not reversing
    ~KxOpJsonTransform3D() override;

    void Read(KxUJsonStream* stream) override;
    void Write(KxUJsonStream* stream, int32_t version) override;

    void Set(const KxLTransform3f& transform, int32_t reverses);
    void Get(KxLTransform3f* transform, int32_t* reverses) const;
    KxOpBridgeTransform* GetData() { return m_data; }

    // The component "KxOpJsonTransform3D": the object registry and this type's factory.
    static void Init();
    static void Term();
    static int32_t IsInitialised();

private:
    KxOpBridgeTransform* m_data;
};
