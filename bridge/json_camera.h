#pragma once
#include <cstdint>

#include "bridge/json_object.h"
#include "math/vector.h"

class KxNvViewPoint;
class KxOpKernel;

// A camera in the text's own length units, with the metres per unit, so that it moves between
// documents of different units. Zero at construction; the optional values count only while their
// flag is set.
struct KX_API KxOpJsonQuarloCommonCameraData {
    double unitsToMetres = 0;
    KxLVec3f worldUp{0, 0, 0};
    KxLVec3f worldFront{0, 0, 0};
    KxLVec3f worldRight{0, 0, 0};
    KxLVec3f position{0, 0, 0};
    KxLVec3f viewDirection{0, 0, 0};
    KxLVec3f upDirection{0, 0, 0};
    int32_t projection = 0;  // 0 perspective, 1 orthographic
    double verticalExtent = 0;
    double horizontalExtent = 0;
    double targetDistance = 0;

    double nearDistance = 0;
    int32_t nearDistanceType = 0;  // 0 fixed, 1 constrained, 2 auto
    double farDistance = 0;
    int32_t farDistanceType = 0;
    double upOffset = 0;
    double rightOffset = 0;
    int32_t imageFit = 0;  // 0 mask, 1 fill, 2 vertical, 3 horizontal, 4 overscan
    double horizontalScale = 0;
    double apertureDiameter = 0;
    double shutterSpeed = 0;

    bool hasNearDistance = false;
    bool hasNearDistanceType = false;
    bool hasFarDistance = false;
    bool hasFarDistanceType = false;
    bool hasUpOffset = false;
    bool hasRightOffset = false;
    bool hasImageFit = false;
    bool hasHorizontalScale = false;
    bool hasApertureDiameter = false;
    bool hasShutterSpeed = false;
};

// "QuarloCommonCamera", version 1: read and written as JSON, gathered from a document's viewpoint
// and applied to one. A failed read leaves the caller's viewpoint alone, since only Apply touches it.
class KX_API KxOpJsonQuarloCommonCamera : public KxOpJsonObject {
public:
    KxOpJsonQuarloCommonCamera();
    ~KxOpJsonQuarloCommonCamera() override;

    void Read(KxUJsonStream* stream) override;
    void Write(KxUJsonStream* stream, int32_t version) override;

    // Fills every value from the viewpoint, in the units and axes of the kernel's current scene.
    void Gather(KxOpKernel* kernel, const KxNvViewPoint& viewpoint);
    // Sets the viewpoint's camera, focal distance, extents and the present optional values,
    // converted to the scene's units; the world directions are not applied.
    void Apply(KxOpKernel* kernel, KxNvViewPoint* viewpoint) const;

    KxOpJsonQuarloCommonCameraData* GetData() { return m_data; }
    const KxOpJsonQuarloCommonCameraData* GetData() const { return m_data; }

    // The component "KxOpJsonQuarloCommonCamera": the object registry and this type's factory.
    static void Init();
    static void Term();
    static int32_t IsInitialised();

private:
    KxOpJsonQuarloCommonCameraData* m_data;
};
