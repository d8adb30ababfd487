#pragma once
#include "math/frame.h"

// Base of the analytic geometric entities: a reference count (0 after construction) that holders
// increment directly, and a tag that copies carry and nothing here interprets.
class KX_API KxOgBase {
public:
    KxOgBase() = default;
    KxOgBase(const KxOgBase& other) : tag(other.tag) {}
    KxOgBase& operator=(const KxOgBase& other) {
        tag = other.tag;
        return *this;
    }
    virtual ~KxOgBase() = default;

    // Deletes the entity when the count is below 2, otherwise counts down.
    void Release();

    int32_t count = 0;
    int32_t tag = 0;
};

// A parametric surface: points at (u, v).
class KX_API KxOgSurface : public KxOgBase {
public:
    // Component "KxOgSurface"; it starts the curves.
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    virtual KxOgSurface* Clone() const = 0;
    virtual KxLVec3f Evaluate(double u, double v) const = 0;
    virtual KxLVec3f GetNormal(double u, double v) const;  // the zero vector here
    virtual void EvaluateWithNormal(double u, double v, KxLVec3f* point, KxLVec3f* normal) const;
    virtual KxLVec2f GetParameters(const KxLVec3f& point) const = 0;
    virtual void Transform(const KxLAffine3f& affine) = 0;
    virtual void Translate(const KxLVec3f& v) = 0;
    virtual void ReverseU() = 0;
    virtual double MapReversedU(double u) const = 0;
    virtual void ReverseV() = 0;
    virtual double MapReversedV(double v) const = 0;
    virtual int32_t GetType() const = 0;
    // The parameter ranges; answers whether the surface is unbounded.
    virtual bool GetRange(double* uMin, double* uMax, double* vMin, double* vMax) const = 0;
    virtual bool IsClosedU() const { return false; }
    virtual bool IsClosedV() const { return false; }
    virtual double GetPeriodU() const { return 0; }
    virtual double GetPeriodV() const { return 0; }
    virtual bool IsPeriodicU() const { return false; }
    virtual bool IsPeriodicV() const { return false; }
    virtual bool IsSmoothU() const = 0;
    virtual bool IsSmoothV() const = 0;
};

// A surface placed by a frame: an origin and three unit axes X, Y and Z (Z the normal).
class KX_API KxOgElementarySurface : public KxOgSurface {
public:
    KxOgElementarySurface() { KxLFrame3fInit(&m_frame); }
    explicit KxOgElementarySurface(const KxLFrame3f& frame) : m_frame(frame) {}

    const KxLVec3f& GetOrigin() const { return m_frame.origin; }
    const KxLVec3f& GetFirstAxis() const { return m_frame.xAxis; }
    const KxLVec3f& GetSecondAxis() const { return m_frame.yAxis; }
    using KxOgSurface::GetNormal;
    const KxLVec3f& GetNormal() const { return m_frame.zAxis; }
    const KxLFrame3f& GetFrame() const { return m_frame; }

    void SetOrigin(const KxLVec3f& origin) { m_frame.origin = origin; }
    void SetFrame(const KxLFrame3f& frame) { m_frame = frame; }
    // The normal axis becomes the unit direction; X and Y are derived again, keeping the handedness.
    void SetDirection(const KxLVec3f& direction);
    // The first axis becomes the part of direction within the plane, normalised; the normal is kept.
    void SetFirstAxis(const KxLVec3f& direction);

    // The origin maps as a point, each axis as a direction, normalised again.
    void Transform(const KxLAffine3f& affine) override;
    void Translate(const KxLVec3f& v) override;
    void ReverseU() override;  // negates Y
    void ReverseV() override;  // negates Z
    bool IsSmoothU() const override { return true; }
    bool IsSmoothV() const override { return true; }

protected:
    KxLFrame3f m_frame;
};

// The plane through the frame's origin spanned by X and Y: points origin + u X + v Y.
class KX_API KxOgPlane : public KxOgElementarySurface {
public:
    KxOgPlane() = default;
    explicit KxOgPlane(const KxLFrame3f& frame) : KxOgElementarySurface(frame) {}
    // Z is the unit normal; X and Y are completed from it.
    KxOgPlane(const KxLVec3f& point, const KxLVec3f& normal);

    KxOgSurface* Clone() const override { return new KxOgPlane(*this); }
    KxLVec3f Evaluate(double u, double v) const override;
    using KxOgElementarySurface::GetNormal;
    KxLVec3f GetNormal(double u, double v) const override;  // X x Y, normalised
    KxLVec2f GetParameters(const KxLVec3f& point) const override;
    void ReverseU() override;  // negates X
    double MapReversedU(double u) const override { return -u; }
    void ReverseV() override;  // negates Y
    double MapReversedV(double v) const override { return -v; }
    int32_t GetType() const override { return 4; }
    bool GetRange(double* uMin, double* uMax, double* vMin, double* vMax) const override;

    // The normal Z and Z . origin: n . p = d on the plane.
    KxLPlane3f GetEquation() const;
};
