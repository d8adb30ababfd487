/*
 * Checks reference counting and the frame arithmetic of surfaces, with the plane as the concrete
 * class. The surface tests start from simple axis-aligned frames, change them through the public
 * methods and compare origin, axes and equation with values that can be worked out by hand.
 * Handedness is checked apart from the unit lengths and right angles, because a mirrored frame
 * passes those too.
 */
#include "geometry/surface.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace surface_test {

namespace {

// The tolerance is absolute and amounts to a few rounding steps near 1; much larger values would
// need a wider one.
void ExpectVec(const KxLVec3f& v, double x, double y, double z) {
    EXPECT_NEAR(v.x, x, 1e-15);
    EXPECT_NEAR(v.y, y, 1e-15);
    EXPECT_NEAR(v.z, z, 1e-15);
}

double Dot(const KxLVec3f& a, const KxLVec3f& b) {
    return KxLVec3fDot(&a, &b);
}

// Unit axes, pairwise perpendicular.
void ExpectOrthonormal(const KxLFrame3f& f) {
    EXPECT_NEAR(KxLVec3fLength(&f.xAxis), 1, 1e-15);
    EXPECT_NEAR(KxLVec3fLength(&f.yAxis), 1, 1e-15);
    EXPECT_NEAR(KxLVec3fLength(&f.zAxis), 1, 1e-15);
    EXPECT_NEAR(Dot(f.xAxis, f.yAxis), 0, 1e-15);
    EXPECT_NEAR(Dot(f.yAxis, f.zAxis), 0, 1e-15);
    EXPECT_NEAR(Dot(f.xAxis, f.zAxis), 0, 1e-15);
}

// Counts its own destruction, to see when Release deletes.
class Counted : public KxOgBase {
public:
    // The counter belongs to the test and has to outlive the object, whose destructor writes to
    // it.
    explicit Counted(int* deleted) : m_deleted(deleted) {}
    ~Counted() override { ++*m_deleted; }

private:
    int* m_deleted;
};

}  // namespace

TEST(KxOgBase, ReleaseDeletesAtTheLastHolder) {
    int deleted = 0;
    Counted* entity = new Counted(&deleted);
    EXPECT_EQ(entity->count, 0);
    entity->tag = 7;
    entity->count = 2;  // two holders
    entity->Release();
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(entity->count, 1);
    // The count is 1, below 2, so this deletes instead of counting down; entity dangles from here.
    entity->Release();
    EXPECT_EQ(deleted, 1);

    Counted unheld(&deleted);
    unheld.count = 3;
    unheld.tag = 9;
    Counted copy(unheld);
    EXPECT_EQ(copy.count, 0);  // a copy starts unheld and keeps the tag
    EXPECT_EQ(copy.tag, 9);
}

TEST(KxOgPlane, EquationOfPointAndNormal) {
    // The length 2 must not reach the equation: the normal becomes (0, 0, 1), and its dot product
    // with (0, 0, 5) gives distance 5.
    const KxOgPlane plane(KxLVec3f{0, 0, 5}, KxLVec3f{0, 0, 2});
    const KxLPlane3f e = plane.GetEquation();
    ExpectVec(e.normal, 0, 0, 1);
    EXPECT_EQ(e.distance, 5);
    ExpectOrthonormal(plane.GetFrame());
    EXPECT_TRUE(KxLFrame3fIsRightHanded(&plane.GetFrame()));

    // Points of the surface lie on the plane and give their parameters back.
    const KxLVec3f p = plane.Evaluate(2, -3);
    EXPECT_NEAR(Dot(e.normal, p), e.distance, 1e-15);
    const KxLVec2f uv = plane.GetParameters(p);
    EXPECT_NEAR(uv.x, 2, 1e-15);
    EXPECT_NEAR(uv.y, -3, 1e-15);
    ExpectVec(plane.GetNormal(1, 1), 0, 0, 1);
    EXPECT_EQ(plane.GetType(), 4);
    double u0, u1, v0, v1;
    EXPECT_FALSE(plane.GetRange(&u0, &u1, &v0, &v1));
    EXPECT_EQ(u0, -DBL_MAX);
    EXPECT_EQ(v1, DBL_MAX);
    // Neither closed nor periodic, smooth in both directions; through the interface too.
    const KxOgSurface& surface = plane;
    EXPECT_FALSE(surface.IsClosedU() || surface.IsClosedV() || surface.IsPeriodicU() ||
                 surface.IsPeriodicV());
    EXPECT_TRUE(surface.IsSmoothU() && surface.IsSmoothV());
    EXPECT_EQ(surface.GetPeriodU(), 0);
    EXPECT_EQ(surface.GetPeriodV(), 0);
}

TEST(KxOgElementarySurface, DirectionKeepsHandednessAndFirstAxisKeepsNormal) {
    // A mirrored frame stays mirrored when its normal is set again.
    KxLFrame3f mirrored = {{1, 2, 3}, {1, 0, 0}, {0, -1, 0}, {0, 0, 1}};
    for (bool rightHanded : {true, false}) {
        SCOPED_TRACE(rightHanded);
        KxOgPlane plane(KxLVec3f{1, 2, 3}, KxLVec3f{0, 0, 1});
        // X x Y of this frame is (0, 0, -1), opposite to its Z, which makes it left-handed.
        if (!rightHanded) plane.SetFrame(mirrored);
        plane.SetDirection(KxLVec3f{0, 3, 0});
        // The overload without parameters reads Z directly; X x Y would point the other way in the
        // mirrored case.
        ExpectVec(plane.GetNormal(), 0, 1, 0);
        ExpectOrthonormal(plane.GetFrame());
        EXPECT_EQ(KxLFrame3fIsRightHanded(&plane.GetFrame()), rightHanded);
        ExpectVec(plane.GetOrigin(), 1, 2, 3);

        // The normal is (0, 1, 0), so the 5 drops out and (1, 0, 1) is divided by its length, the
        // square root of 2.
        plane.SetFirstAxis(KxLVec3f{1, 5, 1});  // its part within the plane
        const double r = 1 / std::sqrt(2.0);
        ExpectVec(plane.GetFirstAxis(), r, 0, r);
        ExpectVec(plane.GetNormal(), 0, 1, 0);
        EXPECT_EQ(KxLFrame3fIsRightHanded(&plane.GetFrame()), rightHanded);
    }
}

TEST(KxOgElementarySurface, TransformAndTranslateMoveTheFrame) {
    KxOgPlane plane(KxLVec3f{1, 0, 0}, KxLVec3f{0, 0, 1});
    // A quarter turn about z, a scale by 2 and a move by (0, 0, 4).
    KxLAffine3f a = {{{0, 2, 0, -2, 0, 0, 0, 0, 2}}, {0, 0, 4}};
    // The origin (1, 0, 0) goes to (0, 2, 0) through the matrix and to (0, 2, 4) with the move;
    // the axes lose the factor 2 when normalised.
    plane.Transform(a);
    ExpectVec(plane.GetOrigin(), 0, 2, 4);
    ExpectOrthonormal(plane.GetFrame());
    ExpectVec(plane.GetNormal(), 0, 0, 1);
    plane.Translate(KxLVec3f{1, 1, 1});
    ExpectVec(plane.GetOrigin(), 1, 3, 5);
    EXPECT_EQ(plane.GetEquation().distance, 5);

    KxOgSurface* clone = plane.Clone();
    ExpectVec(static_cast<KxOgPlane*>(clone)->GetOrigin(), 1, 3, 5);
    // The clone starts with count 0, so a single Release deletes it.
    clone->Release();

    // Copied by value, since the getters return references into the frame that the reversals
    // change.
    const KxLVec3f x = plane.GetFirstAxis(), y = plane.GetSecondAxis();
    plane.ReverseU();
    plane.ReverseV();
    ExpectVec(plane.GetFirstAxis(), -x.x, -x.y, -x.z);
    ExpectVec(plane.GetSecondAxis(), -y.x, -y.y, -y.z);
    EXPECT_EQ(plane.MapReversedU(2), -2);
}

}  // namespace surface_test
