#pragma once
#include <cstdint>
#include <vector>

#include "math/matrix.h"
#include "math/vector.h"
#include "runtime/api.h"
#include "tools/zone_footprint.h"

class KxOglGraphics;
class KxOpZone;

// What makes zones from points picked on a drawing plane.
class KX_API KxOpZoneCreator {
public:
    virtual ~KxOpZoneCreator() = default;
    virtual KxOpZone* CreateZone() = 0;  // new, the caller's; null when the points make none
    virtual void Draw(KxOglGraphics* graphics, const KxLVec3f& cursor) = 0;
    virtual void ClearPoints() = 0;
    virtual void AddPoint(const KxLVec3f& point) = 0;
    virtual void SetFrame(const KxLVec3f& centre, const KxLVec3f& x, const KxLVec3f& y,
                          const KxLVec3f& normal) = 0;
    virtual void SetTop(double height) = 0;
    virtual void SetBottom(double height) = 0;
    virtual double GetTop() const = 0;
    virtual double GetBottom() const = 0;
};

// Box zones aligned with the drawing frame from two opposite corners of the top face (mode 0),
// or from a first edge and a point on the opposite side (mode 1), extruded from the top down to
// the bottom height. Points are kept on the top plane. A new creator is in mode 2 and creates
// nothing until a mode is set.
class KX_API KxOpZoneCuboidCreator : public KxOpZoneCreator {
public:
    enum : int32_t { eTwoPoints = 0, eThreePoints = 1, eUnset = 2 };

    KxOpZone* CreateZone() override;
    // The rectangle (mode 0) or the line and then parallelogram (mode 1) of the points so far and
    // the cursor, in the default colour.
    void Draw(KxOglGraphics* graphics, const KxLVec3f& cursor) override;
    void ClearPoints() override { points.clear(); }
    void AddPoint(const KxLVec3f& point) override;
    void SetFrame(const KxLVec3f& centre, const KxLVec3f& x, const KxLVec3f& y,
                  const KxLVec3f& normal) override;
    void SetTop(double height) override { top = height; }
    void SetBottom(double height) override { bottom = height; }
    double GetTop() const override { return top; }
    double GetBottom() const override { return bottom; }

    // World to the frame's plane: the turn of the normal onto +z and of the x axis onto +x, the
    // translation minus the centre. Exactly the identity for the plan frame at the origin.
    KxLAffine3f GetLocalFrame() const;
    KxOpZone* CreateFromTwoPoints() const;
    KxOpZone* CreateFromThreePoints() const;

    double top = 0;
    double bottom = 0;
    KxOpZoneFrame frame;
    std::vector<KxLVec3f> points;
    int32_t mode = eUnset;
};
