#pragma once
#include "geometry/surface.h"
#include "math/box.h"

// The curve module's component; the surfaces start it.
class KX_API KxOgCurve {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();
};

// A 2D parametric curve: points at t. Degenerate curves (a line through one point, a circle of
// radius 0) have zero vectors and report no error.
class KX_API KxOgCurve2d : public KxOgBase {
public:
    // Component "KxOgCurve2d": the 2D curves and their intersections.
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    virtual KxOgCurve2d* Clone() const = 0;
    virtual KxLVec2f Evaluate(double t) const = 0;
    virtual void EvaluatePoint(double t, KxLVec2f* point) const = 0;
    virtual void EvaluateD1(double t, KxLVec2f* point, KxLVec2f* first) const = 0;
    virtual void EvaluateD2(double t, KxLVec2f* point, KxLVec2f* first, KxLVec2f* second) const = 0;
    // (d.y, -d.x) of the first derivative d, normalised: the right-hand side of the run.
    virtual KxLVec2f GetNormal(double t) const;
    virtual double GetParameter(const KxLVec2f& point) const = 0;
    virtual KxLBox2f GetBounds(double t0, double t1) const = 0;
    virtual void Transform(const KxLAffine2f& affine) = 0;
    virtual void Translate(const KxLVec2f& v) = 0;
    virtual void Reverse() = 0;
    virtual double ReverseParameter(double t) const = 0;
    virtual int32_t GetType() const = 0;  // 5 line, 2 circle
    // The parameter range; answers whether the curve is unbounded.
    virtual bool GetRange(double* t0, double* t1) const = 0;
    virtual bool IsClosed() const = 0;
    virtual bool IsSmooth() const = 0;
    virtual bool IsPeriodic() const = 0;
    virtual bool IsLinear() const = 0;
    virtual bool IsPlanar() const { return true; }
    virtual double GetPeriod() const = 0;

    // t brought into the bounded range [t0, t1) of a periodic curve by whole periods; any other
    // curve, and a non-finite t, give t unchanged.
    double WrapParameter(double t) const;
};

// The line origin + t direction, the direction a unit vector.
class KX_API KxOgLine2d : public KxOgCurve2d {
public:
    KxOgLine2d() = default;
    // Through p towards q; the direction is (0, 0) when they are equal.
    KxOgLine2d(const KxLVec2f& p, const KxLVec2f& q);

    KxOgCurve2d* Clone() const override { return new KxOgLine2d(*this); }
    KxLVec2f Evaluate(double t) const override;
    void EvaluatePoint(double t, KxLVec2f* point) const override { *point = Evaluate(t); }
    void EvaluateD1(double t, KxLVec2f* point, KxLVec2f* first) const override;
    void EvaluateD2(double t, KxLVec2f* point, KxLVec2f* first, KxLVec2f* second) const override;
    double GetParameter(const KxLVec2f& point) const override;  // of the foot on the line
    KxLBox2f GetBounds(double t0, double t1) const override;
    void Transform(const KxLAffine2f& affine) override;
    void Translate(const KxLVec2f& v) override;
    void Reverse() override;
    double ReverseParameter(double t) const override { return -t; }
    int32_t GetType() const override { return 5; }
    bool GetRange(double* t0, double* t1) const override;  // (0, 0), unbounded
    bool IsClosed() const override { return false; }
    bool IsSmooth() const override { return true; }
    bool IsPeriodic() const override { return false; }
    bool IsLinear() const override { return true; }
    double GetPeriod() const override { return 0; }
    virtual double GetFootParameter(const KxLVec2f& point) const { return GetParameter(point); }
    // 1 right of the direction, -1 left, 0 exactly on the line.
    virtual int32_t GetSide(const KxLVec2f& point) const;

    const KxLVec2f& GetOrigin() const { return m_origin; }
    const KxLVec2f& GetDirection() const { return m_direction; }
    void SetOrigin(const KxLVec2f& origin) { m_origin = origin; }

private:
    KxLVec2f m_origin = {0, 0};
    KxLVec2f m_direction = {0, 0};
};

// A conic placed by a frame (origin and two unit axes; the identity by default).
class KX_API KxOgConic2d : public KxOgCurve2d {
public:
    KxOgConic2d() { KxLFrame2fInit(&m_frame); }

    // The origin maps as a point, the axes as directions; the second axis is rebuilt a quarter
    // turn from the first, on the side the mapped second axis lies, so mirrors stay mirrored.
    void Transform(const KxLAffine2f& affine) override;
    void Translate(const KxLVec2f& v) override;
    void Reverse() override;  // negates the second axis
    bool IsSmooth() const override { return true; }
    bool IsLinear() const override { return false; }
    virtual double GetFootParameter(const KxLVec2f&) const { return 0; }
    // x^T A x + b . x + c = 0 in the frame's coordinates; false when the conic has no such form here.
    virtual bool GetImplicit(KxLMatrix2f* a, KxLVec2f* b, double* c) const;

    const KxLFrame2f& GetFrame() const { return m_frame; }
    const KxLVec2f& GetOrigin() const { return m_frame.origin; }
    void SetOrigin(const KxLVec2f& origin) { m_frame.origin = origin; }

protected:
    KxLFrame2f m_frame;
};

// The circle centre + r cos t X + r sin t Y, t the angle from the first axis towards the second.
class KX_API KxOgCircle2d : public KxOgConic2d {
public:
    KxOgCircle2d() = default;
    // The first axis points from the centre to the point, the second a quarter turn on.
    KxOgCircle2d(const KxLVec2f& centre, const KxLVec2f& pointOnCircle);

    KxOgCurve2d* Clone() const override { return new KxOgCircle2d(*this); }
    KxLVec2f Evaluate(double t) const override;
    void EvaluatePoint(double t, KxLVec2f* point) const override { *point = Evaluate(t); }
    void EvaluateD1(double t, KxLVec2f* point, KxLVec2f* first) const override;
    void EvaluateD2(double t, KxLVec2f* point, KxLVec2f* first, KxLVec2f* second) const override;
    // The angle of the point in [0, 2 pi); a hair below 0 counts as 0.
    double GetParameter(const KxLVec2f& point) const override;
    // The box of the arc from t0 to t1: its end points and the extremes along x and y it passes.
    KxLBox2f GetBounds(double t0, double t1) const override;
    double ReverseParameter(double t) const override;
    int32_t GetType() const override { return 2; }
    bool GetRange(double* t0, double* t1) const override;  // (0, 2 pi), bounded
    bool IsClosed() const override { return true; }
    bool IsPeriodic() const override { return true; }
    double GetPeriod() const override;
    // diag(1/r^2, 1/r^2), (0, 0), -1.
    bool GetImplicit(KxLMatrix2f* a, KxLVec2f* b, double* c) const override;

    double GetRadius() const { return m_radius; }
    void SetRadius(double r);  // a negative (or NaN) radius is ignored
    const KxLVec2f& GetCentre() const { return m_frame.origin; }

private:
    double m_radius = 0;
};
